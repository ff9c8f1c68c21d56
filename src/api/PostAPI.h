#pragma once

#include "api/BaseAPI.h"

// A POST endpoint with a byte body (JSON for most).
//
// Qt sends a request again by itself, without a word to the caller, when the connection closes
// before any answer came (a gateway or a proxy cutting it after the service acted): a POST that
// creates something may then create it once per try. An endpoint that is sent once
// (`setSentOnce`) gets such a loss as a failure instead (ContentReSendError, a connection
// error), so its caller can look for what the lost answer made before it tries again.
class PostAPI : public BaseAPI
{
    Q_OBJECT
public:
    explicit PostAPI(QObject* parent = nullptr);

    void setSentOnce(bool once) { m_sentOnce = once; }
    bool isSentOnce() const { return m_sentOnce; }

protected:
    virtual QByteArray body() = 0;
    QNetworkReply* sendRequest() override;

private:
    bool m_sentOnce = false;
};
