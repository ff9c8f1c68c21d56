#include "api/TimerCreateAPI.h"

#include "core/Utils.h"
#include "entities/Timer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

TimerCreateAPI::TimerCreateAPI(QObject* parent)
    : PostAPI(parent)
    , m_timer(new Timer(this))
{
    // A try whose answer was lost may have made a timer: the caller looks before it tries again.
    setSentOnce(true);
}

void TimerCreateAPI::setParams(const QDateTime& dtaStart, const QDateTime& dtaEnd, int idIssue,
                               int idProject, const QString& note, bool isBug)
{
    m_dtaStart = dtaStart;
    m_dtaEnd = dtaEnd;
    m_idIssue = idIssue;
    m_idProject = idProject;
    m_note = note;
    m_isBug = isBug;
}

QNetworkRequest TimerCreateAPI::buildRequest()
{
    // Fixed: the service's path.
    QNetworkRequest request(QUrl(QStringLiteral("%1/timers").arg(apiUrl())));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}

QByteArray TimerCreateAPI::body()
{
    // Fixed: the service's keys. "dta_start" always goes (empty for an invalid date); the
    // others only when set, and "is_bug" only as true.
    QJsonObject object;
    object.insert(QStringLiteral("dta_start"), m_dtaStart.toString(kServerDateTimeFormat));
    if (m_dtaEnd.isValid())
        object.insert(QStringLiteral("dta_end"), m_dtaEnd.toString(kServerDateTimeFormat));
    if (m_idIssue != -1)
        object.insert(QStringLiteral("id_issue"), m_idIssue);
    if (m_idProject != -1)
        object.insert(QStringLiteral("id_project"), m_idProject);
    if (!m_note.isEmpty())
        object.insert(QStringLiteral("note"), m_note);
    if (m_isBug)
        object.insert(QStringLiteral("is_bug"), true);
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

void TimerCreateAPI::parseReply(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        m_timer->clear();
        failParse(QStringLiteral("TimerCreateAPI reply is not JSON: %1").arg(error.errorString()));
        return;
    }
    // Fixed: the service's keys.
    const QJsonValue timer = document.object().value(QLatin1String("timer"));
    const QJsonValue id = timer.toObject().value(QLatin1String("id"));
    // Without the service's id, the later stop, note and activity rows of this interval could
    // not name their timer: an answer without one is no creation.
    const double number = id.toDouble(0);
    if (!timer.isObject() || !id.isDouble() || number < 1 || number > 2147483647.0 || number != int(number)) {
        m_timer->clear();
        failParse(QStringLiteral("TimerCreateAPI reply has no timer id"));
        return;
    }
    m_timer->fromJson(timer.toObject());
}

#include "moc_TimerCreateAPI.cpp"
