#pragma once

#include "api/DrawScreenItem.h"
#include "api/GetAPI.h"

#include <QList>

// One page of the screenshots the user uploaded. Items of earlier replies stay until the next
// setParams, so callers may gather several pages.
class GetDrawImageAPI : public GetAPI
{
    Q_OBJECT
public:
    explicit GetDrawImageAPI(QObject* parent = nullptr);

    // Also empties the items.
    void setParams(int perPage, int page = 1);
    // On: one call gathers up to `perPage` items over as many of the service's pages as that takes
    // (the service caps its page size below what a whole listing asks for).
    void setFollowPages(bool on) { m_followPages = on; }
    const QList<DrawScreenItem>& items() const { return m_items; }

    // "yyyy-MM-dd hh:mm:ss" as local time; anything else gives an invalid date-time.
    static QDateTime parseCreateTime(const QString& text);

protected:
    QNetworkRequest buildRequest() override;
    void parseReply(const QByteArray& data) override;
    bool continueAfterReply() override;

private:
    int m_drawPerPage = 5;
    int m_page = 1;
    // The page the request being built asks for.
    int m_askedPage = 1;
    bool m_followPages = false;
    int m_followed = 0;
    QList<DrawScreenItem> m_items;
};
