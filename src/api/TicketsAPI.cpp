#include "api/TicketsAPI.h"

#include "entities/EntityCollection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

TicketsAPI::TicketsAPI(EntityCollection* tickets, QObject* parent)
    : FilteredListAPI(parent)
    , m_tickets(tickets)
{
}

void TicketsAPI::setParams(const QMap<QString, QString>& filters, const QStringList& sort)
{
    setListParams(filters, sort);
}

QNetworkRequest TicketsAPI::buildRequest()
{
    // Fixed: the service's path.
    return listRequest(QStringLiteral("/issues"));
}

void TicketsAPI::parseReply(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        failParse(QStringLiteral("issues reply is not JSON: %1").arg(error.errorString()));
        return;
    }
    // Fixed: the service's key.
    const QJsonValue issues = document.object().value(QLatin1String("issues"));
    if (!issues.isArray()) {
        failParse(QStringLiteral("issues reply has no \"issues\" list"));
        return;
    }
    if (pageCount() > 0 && currentPage() > pageCount()) {
        const int lastPage = pageCount();
        failParse(QStringLiteral("page %1 lies past the last page %2").arg(currentPage()).arg(lastPage));
        // Asked once this reply has ended; a call queued meanwhile asks the last page too.
        setCurrentPage(lastPage);
        const QPointer<TicketsAPI> self(this);
        QMetaObject::invokeMethod(
            this,
            [self]() {
                if (self && !self->isBusy())
                    self->call();
            },
            Qt::QueuedConnection);
        return;
    }
    m_tickets->setAll(issues.toArray());
}

#include "moc_TicketsAPI.cpp"
