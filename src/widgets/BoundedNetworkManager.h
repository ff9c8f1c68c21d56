#pragma once

#include "widgets/BoundedHttpReply.h"

#include <QNetworkAccessManager>

// The network manager of downloads of addresses other people give (pictures in comments, among
// the program's other pictures): a GET of an http or https address on any host but the
// service's (its API's host and port) is a BoundedHttpReply, which reads the answer's head
// within bounds and stops reading when it is aborted; the service's own addresses, which the
// program trusts anyway, and every other request are Qt's own, their connections reused.
// GUI thread (or the thread it lives in) only.
class BoundedNetworkManager : public QNetworkAccessManager
{
    Q_OBJECT
public:
    explicit BoundedNetworkManager(QObject* parent = nullptr);

    // How long a bounded reply may take to the beginning of its body; 0 waits for ever. Applies
    // to requests made afterwards.
    void setHeadTimeout(int ms) { m_headTimeoutMs = ms; }
    int headTimeout() const { return m_headTimeoutMs; }

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoingData) override;

private:
    int m_headTimeoutMs = BoundedHttpReply::kDefaultHeadTimeoutMs;
};
