#pragma once

#include "api/PutAPI.h"

class Settings;

// Pushes the preferences the service keeps for the user ("client_settings"), read from the
// settings store at the moment of sending, so every push carries the whole current set.
class PutSettingsAPI : public PutAPI
{
    Q_OBJECT
public:
    // The store is not owned; it is usually also the parent.
    PutSettingsAPI(Settings* settings, QObject* parent = nullptr);

    // (red << 16) | (green << 8) | blue, without alpha: the service's colour number.
    static int colorToInt(const QColor& color);
    // The body as sent: {"client_settings": [{key: value}, ...]}, compact.
    QByteArray clientSettingsJson() const;

protected:
    QNetworkRequest buildRequest() override;
    QByteArray body() override;
    void parseReply(const QByteArray& data) override;

private:
    Settings* m_settings;
};
