#include "LocalService.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#ifndef TOVI_SOURCE_DIR
#error "TOVI_SOURCE_DIR must name the repository's root folder"
#endif
#ifndef TOVI_BINARY_DIR
#error "TOVI_BINARY_DIR must name the build folder"
#endif

namespace {

// Control calls answer at once unless a canned delay is involved; this only bounds a hung
// service so a test fails instead of waiting for the suite's time-out.
constexpr int controlTimeoutMs = 10000;
constexpr int certificateTimeoutMs = 60000;

QString serviceDir()
{
    return QDir(QStringLiteral(TOVI_SOURCE_DIR)).filePath(QStringLiteral("service"));
}

} // namespace

LocalService::LocalService()
    : LocalService(QStringLiteral("server.js"))
{
}

LocalService::LocalService(const QString& script)
    : m_script(script)
{
    const QString fromEnv = qEnvironmentVariable("TOVI_CERT_DIR");
    m_certDir = fromEnv.isEmpty() ? QDir(QStringLiteral(TOVI_BINARY_DIR)).filePath(QStringLiteral("certs"))
                                  : fromEnv;
    // The service's messages go straight to the test's stderr: nothing here has to drain a
    // pipe, so a chatty service can never block on a full one.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setWorkingDirectory(serviceDir());
}

LocalService::~LocalService()
{
    stop();
}

QString LocalService::caFile() const
{
    return QDir(m_certDir).filePath(QStringLiteral("ca.pem"));
}

QString LocalService::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(m_port);
}

QString LocalService::apiUrl() const
{
    return baseUrl() + QStringLiteral("/v2");
}

QString LocalService::socketUrl() const
{
    return QStringLiteral("wss://127.0.0.1:%1").arg(m_port);
}

bool LocalService::isRunning() const
{
    return m_port > 0 && (m_attached || m_process.state() == QProcess::Running);
}

bool LocalService::ensureCertificates()
{
    const QDir dir(m_certDir);
    // make-cert.sh writes server.pem last, so a complete set means nobody is still making it.
    const bool complete = dir.exists(QStringLiteral("ca.pem")) && dir.exists(QStringLiteral("ca.key"))
        && dir.exists(QStringLiteral("server.key")) && dir.exists(QStringLiteral("server.pem"));
    if (complete)
        return true;

    QProcess maker;
    maker.setProcessChannelMode(QProcess::ForwardedChannels);
    maker.start(QStringLiteral("bash"), {QDir(serviceDir()).filePath(QStringLiteral("make-cert.sh")), m_certDir});
    if (!maker.waitForFinished(certificateTimeoutMs) || maker.exitStatus() != QProcess::NormalExit
        || maker.exitCode() != 0) {
        m_error = QStringLiteral("make-cert.sh %1 failed: %2").arg(m_certDir, maker.errorString());
        maker.kill();
        maker.waitForFinished(1000);
        return false;
    }
    return true;
}

bool LocalService::start(int timeoutMs, const QStringList& extraArguments)
{
    if (isRunning())
        return true;
    m_error.clear();
    m_port = 0;
    if (!ensureCertificates())
        return false;

    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty()) {
        m_error = QStringLiteral("node is not on PATH");
        return false;
    }
    QStringList arguments{QDir(serviceDir()).filePath(m_script),
                          QStringLiteral("--port"), QStringLiteral("0"),
                          QStringLiteral("--cert-dir"), m_certDir,
                          // Ends the service with this process even when a test crashes.
                          QStringLiteral("--exit-with-stdin")};
    if (qEnvironmentVariableIsEmpty("TOVI_SERVICE_VERBOSE"))
        arguments << QStringLiteral("--quiet");
    arguments << extraArguments;
    m_process.start(node, arguments);
    if (!m_process.waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("cannot run node: %1").arg(m_process.errorString());
        return false;
    }

    const QDeadlineTimer deadline(timeoutMs);
    while (m_port == 0) {
        if (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine().trimmed();
            const QList<QByteArray> parts = line.split(' ');
            bool ok = false;
            const int port = parts.size() == 2 && parts[0] == "LISTENING" ? parts[1].toInt(&ok) : 0;
            if (!ok || port <= 0) {
                m_error = QStringLiteral("unexpected first line from the service: %1").arg(QString::fromUtf8(line));
                stop();
                return false;
            }
            m_port = port;
            break;
        }
        if (m_process.state() == QProcess::NotRunning) {
            m_error = QStringLiteral("the service ended before listening (exit code %1; its messages are above)")
                          .arg(m_process.exitCode());
            return false;
        }
        if (deadline.hasExpired()) {
            m_error = QStringLiteral("the service did not listen within %1 ms").arg(timeoutMs);
            stop();
            return false;
        }
        m_process.waitForReadyRead(int(qBound<qint64>(1, deadline.remainingTime(), 100)));
    }

    if (trustOwnCa())
        return true;
    stop();
    return false;
}

bool LocalService::trustOwnCa()
{
    m_ssl = QSslConfiguration::defaultConfiguration();
    const QList<QSslCertificate> ca = QSslCertificate::fromPath(caFile(), QSsl::Pem);
    if (ca.isEmpty()) {
        m_error = QStringLiteral("no certificate in %1").arg(caFile());
        return false;
    }
    m_ssl.setCaCertificates(m_ssl.caCertificates() + ca);
    return true;
}

bool LocalService::attach(int port)
{
    m_error.clear();
    m_port = port;
    m_attached = port > 0 && trustOwnCa();
    return m_attached;
}

void LocalService::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    m_port = 0;
    m_attached = false;
}

bool LocalService::trustCa(const QString& caFile)
{
    const QList<QSslCertificate> ca = QSslCertificate::fromPath(caFile, QSsl::Pem);
    if (ca.isEmpty())
        return false;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(configuration.caCertificates() + ca);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return true;
}

QJsonDocument LocalService::control(const QByteArray& verb, const QString& path, const QJsonDocument& body,
                                    const QUrlQuery& query, bool* ok)
{
    QUrl url(baseUrl() + QStringLiteral("/_control") + path);
    url.setQuery(query);
    return send(verb, url, body, QString(), ok);
}

QJsonDocument LocalService::api(const QByteArray& verb, const QString& path, const QJsonDocument& body,
                                const QUrlQuery& query, bool* ok)
{
    QUrl url(apiUrl() + path);
    url.setQuery(query);
    return send(verb, url, body, demoToken(), ok);
}

QJsonDocument LocalService::send(const QByteArray& verb, const QUrl& url, const QJsonDocument& body,
                                 const QString& token, bool* ok)
{
    if (ok)
        *ok = false;
    QList<QPair<QByteArray, QByteArray>> headers;
    if (!token.isEmpty())
        headers.append({"Authorization", "Bearer " + token.toUtf8()});
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    const QByteArray answer = exchange(verb, url, body, headers, &status, &error);
    if (error != QNetworkReply::NoError || status != 200)
        qWarning().noquote() << "LocalService:" << verb << url.toString() << "failed:" << status << answer;
    else if (ok)
        *ok = true;
    return QJsonDocument::fromJson(answer);
}

int LocalService::apiCall(const QByteArray& verb, const QString& pathAndQuery, const QJsonDocument& body,
                          const QString& token, QJsonDocument* reply)
{
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    const QByteArray answer = exchange(verb, QUrl(apiUrl() + pathAndQuery), body,
                                       {{"Authorization", "Bearer " + token.toUtf8()}}, &status, &error);
    if (reply)
        *reply = QJsonDocument::fromJson(answer);
    return status > 0 ? status : -1;
}

QByteArray LocalService::exchange(const QByteArray& verb, const QUrl& url, const QJsonDocument& body,
                                  const QList<QPair<QByteArray, QByteArray>>& headers, int* status,
                                  QNetworkReply::NetworkError* error)
{
    if (!isRunning()) {
        qWarning().noquote() << "LocalService:" << verb << url.toString() << "while the service is not running";
        *error = QNetworkReply::UnknownNetworkError;
        return {};
    }
    if (!m_network)
        m_network = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(url);
    request.setSslConfiguration(m_ssl);
    for (const auto& header : headers)
        request.setRawHeader(header.first, header.second);
    QByteArray data;
    if (!body.isNull()) {
        data = body.toJson(QJsonDocument::Compact);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    }

    QNetworkReply* reply = m_network->sendCustomRequest(request, verb, data);
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, reply, &QNetworkReply::abort);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timeout.start(controlTimeoutMs);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    *error = reply->error();
    const QByteArray answer = reply->readAll();
    reply->deleteLater();
    return answer;
}

int LocalService::countFrom(const QJsonDocument& reply, bool ok) const
{
    return ok ? reply.object().value(QStringLiteral("count")).toInt(-1) : -1;
}

bool LocalService::reset()
{
    bool ok = false;
    control("POST", QStringLiteral("/reset"), QJsonDocument(QJsonObject()), {}, &ok);
    return ok;
}

bool LocalService::queueReply(const QString& method, const QString& path, int status, const QJsonValue& body,
                              const QVariantMap& headers, int delayMs, int times)
{
    QJsonObject command{
        {QStringLiteral("method"), method},
        {QStringLiteral("path"), path},
        {QStringLiteral("status"), status},
        {QStringLiteral("headers"), QJsonObject::fromVariantMap(headers)},
        {QStringLiteral("delay"), delayMs},
        {QStringLiteral("times"), times},
    };
    if (!body.isUndefined())
        command.insert(QStringLiteral("body"), body);
    bool ok = false;
    control("POST", QStringLiteral("/reply"), QJsonDocument(command), {}, &ok);
    return ok;
}

bool LocalService::queueReplyAfterHandling(const QString& method, const QString& path, int status,
                                           const QJsonValue& body, int times)
{
    QJsonObject command{
        {QStringLiteral("method"), method}, {QStringLiteral("path"), path},
        {QStringLiteral("status"), status}, {QStringLiteral("times"), times},
        {QStringLiteral("handled"), true},
    };
    if (!body.isUndefined())
        command.insert(QStringLiteral("body"), body);
    bool ok = false;
    control("POST", QStringLiteral("/reply"), QJsonDocument(command), {}, &ok);
    return ok;
}

bool LocalService::queueLostAnswer(const QString& method, const QString& path, const QString& loss, bool handled,
                                   int lateMs, const QJsonValue& body)
{
    if (loss == QLatin1String("closed"))
        return queueDrop(method, path, 0, 1, handled);
    QJsonObject command{
        {QStringLiteral("method"), method}, {QStringLiteral("path"), path},
        {QStringLiteral("times"), 1}, {QStringLiteral("handled"), handled},
    };
    if (loss == QLatin1String("time-out")) {
        command.insert(QStringLiteral("status"), 200);
        command.insert(QStringLiteral("body"), QJsonObject{});
        command.insert(QStringLiteral("delay"), lateMs);
    } else {
        command.insert(QStringLiteral("status"), loss.section(' ', 0, 0).toInt());
        command.insert(QStringLiteral("body"), body.isUndefined()
                                                   ? QJsonValue(QStringLiteral("<html><body><h1>%1</h1></body></html>").arg(loss))
                                                   : body);
    }
    bool ok = false;
    control("POST", QStringLiteral("/reply"), QJsonDocument(command), {}, &ok);
    return ok;
}

bool LocalService::queueHeldByFront(const QString& method, const QString& path, const QString& loss)
{
    QJsonObject command{
        {QStringLiteral("method"), method}, {QStringLiteral("path"), path},
        {QStringLiteral("times"), 1}, {QStringLiteral("passOn"), QStringLiteral("release")},
    };
    if (loss == QLatin1String("time-out")) {
        command.insert(QStringLiteral("hold"), true);
    } else if (loss == QLatin1String("closed")) {
        command.insert(QStringLiteral("drop"), true);
    } else {
        command.insert(QStringLiteral("status"), loss.section(' ', 0, 0).toInt());
        command.insert(QStringLiteral("body"), QStringLiteral("<html><body><h1>%1</h1></body></html>").arg(loss));
    }
    bool ok = false;
    control("POST", QStringLiteral("/reply"), QJsonDocument(command), {}, &ok);
    return ok;
}

int LocalService::passOnHeld(const QString& method, const QString& path)
{
    QJsonObject command;
    if (!method.isEmpty())
        command.insert(QStringLiteral("method"), method);
    if (!path.isEmpty())
        command.insert(QStringLiteral("path"), path);
    bool ok = false;
    const QJsonDocument reply = control("POST", QStringLiteral("/release"), QJsonDocument(command), {}, &ok);
    return ok ? reply.object().value(QStringLiteral("released")).toInt(-1) : -1;
}

bool LocalService::queueDrop(const QString& method, const QString& path, int delayMs, int times, bool handled)
{
    const QJsonObject command{
        {QStringLiteral("method"), method}, {QStringLiteral("path"), path},
        {QStringLiteral("delay"), delayMs}, {QStringLiteral("times"), times},
        {QStringLiteral("drop"), true}, {QStringLiteral("handled"), handled},
    };
    bool ok = false;
    control("POST", QStringLiteral("/reply"), QJsonDocument(command), {}, &ok);
    return ok;
}

bool LocalService::queueHold(const QString& method, const QString& path, int delayMs, int times)
{
    const QJsonObject command{
        {QStringLiteral("method"), method}, {QStringLiteral("path"), path},
        {QStringLiteral("delay"), delayMs}, {QStringLiteral("times"), times},
        {QStringLiteral("hold"), true},
    };
    bool ok = false;
    control("POST", QStringLiteral("/reply"), QJsonDocument(command), {}, &ok);
    return ok;
}

bool LocalService::queueLateAnswer(const QString& method, const QString& path, int delayMs, int times)
{
    const QJsonObject command{
        {QStringLiteral("method"), method}, {QStringLiteral("path"), path},
        {QStringLiteral("delay"), delayMs}, {QStringLiteral("times"), times},
        {QStringLiteral("late"), true},
    };
    bool ok = false;
    control("POST", QStringLiteral("/reply"), QJsonDocument(command), {}, &ok);
    return ok;
}

bool LocalService::clearReplies()
{
    bool ok = false;
    control("DELETE", QStringLiteral("/replies"), {}, {}, &ok);
    return ok;
}

QJsonArray LocalService::requests(const QString& path)
{
    QUrlQuery query;
    if (!path.isEmpty())
        query.addQueryItem(QStringLiteral("path"), QString::fromLatin1(QUrl::toPercentEncoding(path)));
    return control("GET", QStringLiteral("/requests"), {}, query).array();
}

QList<QJsonObject> LocalService::requests(const QString& path, const QString& method)
{
    QList<QJsonObject> found;
    for (const QJsonValue& request : requests(path)) {
        if (request.toObject().value(QStringLiteral("method")).toString() == method)
            found.append(request.toObject());
    }
    return found;
}

QJsonObject LocalService::lastRequest(const QString& path)
{
    const QJsonArray seen = requests(path);
    return seen.isEmpty() ? QJsonObject() : seen.last().toObject();
}

bool LocalService::clearRequests()
{
    bool ok = false;
    control("DELETE", QStringLiteral("/requests"), {}, {}, &ok);
    return ok;
}

bool LocalService::setMaxPerPage(int perPage)
{
    bool ok = false;
    control("PUT", QStringLiteral("/config"), QJsonDocument(QJsonObject{{QStringLiteral("max_per_page"), perPage}}), {}, &ok);
    return ok;
}

bool LocalService::setCurrentDateForm(const QString& form)
{
    bool ok = false;
    control("PUT", QStringLiteral("/config"), QJsonDocument(QJsonObject{{QStringLiteral("current_date"), form}}), {}, &ok);
    return ok;
}

bool LocalService::setClockOffset(int seconds)
{
    bool ok = false;
    control("PUT", QStringLiteral("/config"), QJsonDocument(QJsonObject{{QStringLiteral("clock_offset"), seconds}}), {}, &ok);
    return ok;
}

QString LocalService::tokenFor(int userId)
{
    bool ok = false;
    const QJsonDocument reply =
        control("POST", QStringLiteral("/token"), QJsonDocument(QJsonObject{{QStringLiteral("id_user"), userId}}), {}, &ok);
    return ok ? reply.object().value(QLatin1String("token")).toString() : QString();
}

QList<int> LocalService::addUsers(const QString& companyUid, int count)
{
    bool ok = false;
    const QJsonDocument reply = control(
        "POST", QStringLiteral("/users"),
        QJsonDocument(QJsonObject{{QStringLiteral("company"), companyUid}, {QStringLiteral("count"), count}}), {}, &ok);
    QList<int> ids;
    if (ok) {
        for (const QJsonValue& id : reply.object().value(QLatin1String("ids")).toArray())
            ids.append(id.toInt());
    }
    return ids;
}

int LocalService::postCommentAs(int userId, int ticketId, const QString& text)
{
    bool ok = false;
    const QJsonDocument reply = control("POST", QStringLiteral("/comments"),
                                        QJsonDocument(QJsonObject{{QStringLiteral("id_issue"), ticketId},
                                                                  {QStringLiteral("id_user"), userId},
                                                                  {QStringLiteral("text"), text}}),
                                        {}, &ok);
    return ok ? reply.object().value(QLatin1String("id")).toInt(-1) : -1;
}

int LocalService::emitEvent(const QString& event, const QJsonValue& data, const QString& uid, int times, int batch,
                            int everyMs)
{
    QJsonObject command{{QStringLiteral("event"), event}};
    if (!data.isUndefined())
        command.insert(QStringLiteral("data"), data);
    if (!uid.isEmpty())
        command.insert(QStringLiteral("uid"), uid);
    if (times != 1)
        command.insert(QStringLiteral("times"), times);
    if (everyMs > 0) {
        command.insert(QStringLiteral("every_ms"), everyMs);
        command.insert(QStringLiteral("batch"), std::max(1, batch));
    }
    bool ok = false;
    const QJsonDocument reply = control("POST", QStringLiteral("/emit"), QJsonDocument(command), {}, &ok);
    return countFrom(reply, ok);
}

int LocalService::sendRawFrame(const QString& text, const QString& uid)
{
    QJsonObject command{{QStringLiteral("text"), text}};
    if (!uid.isEmpty())
        command.insert(QStringLiteral("uid"), uid);
    bool ok = false;
    const QJsonDocument reply = control("POST", QStringLiteral("/raw"), QJsonDocument(command), {}, &ok);
    return countFrom(reply, ok);
}

int LocalService::disconnectSockets(const QString& uid)
{
    QJsonObject command;
    if (!uid.isEmpty())
        command.insert(QStringLiteral("uid"), uid);
    bool ok = false;
    const QJsonDocument reply = control("POST", QStringLiteral("/disconnect"), QJsonDocument(command), {}, &ok);
    return countFrom(reply, ok);
}

int LocalService::muteSockets(bool muted, const QString& uid)
{
    QJsonObject command{{QStringLiteral("muted"), muted}};
    if (!uid.isEmpty())
        command.insert(QStringLiteral("uid"), uid);
    bool ok = false;
    const QJsonDocument reply = control("POST", QStringLiteral("/mute"), QJsonDocument(command), {}, &ok);
    return countFrom(reply, ok);
}

bool LocalService::refuseSockets(int status)
{
    bool ok = false;
    const QJsonValue value = status > 0 ? QJsonValue(status) : QJsonValue(QJsonValue::Null);
    control("POST", QStringLiteral("/refuse-sockets"), QJsonDocument(QJsonObject{{QStringLiteral("status"), value}}), {},
            &ok);
    return ok;
}

bool LocalService::dropSockets(bool drop)
{
    bool ok = false;
    control("POST", QStringLiteral("/drop-sockets"), QJsonDocument(QJsonObject{{QStringLiteral("drop"), drop}}), {}, &ok);
    return ok;
}

int LocalService::revokeToken(const QString& token)
{
    bool ok = false;
    const QJsonDocument reply =
        control("POST", QStringLiteral("/revoke"), QJsonDocument(QJsonObject{{QStringLiteral("token"), token}}), {}, &ok);
    return ok ? reply.object().value(QLatin1String("closed")).toInt(-1) : -1;
}

QJsonArray LocalService::sockets()
{
    return control("GET", QStringLiteral("/sockets")).array();
}

QJsonArray LocalService::logUploads()
{
    return control("GET", QStringLiteral("/log-uploads")).array();
}

QJsonObject LocalService::timerRecords(int idTimer)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("id_timer"), QString::number(idTimer));
    return control("GET", QStringLiteral("/timer-records"), {}, query).object();
}
