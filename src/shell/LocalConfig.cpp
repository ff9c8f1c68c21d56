#include "shell/LocalConfig.h"

#include "core/Utils.h"

#include <QDebug>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QUrl>

namespace {
QString withoutTrailingSlash(QString value)
{
    if (value.endsWith(QLatin1Char('/')))
        value.chop(1);
    return value;
}

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}
}

bool isAcceptableEndpoint(const QString& text, bool socket)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    const QString secure = socket ? QStringLiteral("wss") : QStringLiteral("https");
    const QString plain = socket ? QStringLiteral("ws") : QStringLiteral("http");
    if (scheme == secure)
        return true;
    return scheme == plain && isLoopbackHost(url.host());
}

static QString& webUrlValue()
{
    static QString value = QStringLiteral("https://tovi.app");
    return value;
}

QString webUrl()
{
    return webUrlValue();
}

void setWebUrl(const QString& url)
{
    webUrlValue() = url;
}

QUrl webPageUrl(const QString& path, const QString& companyUid)
{
    QUrl url(webUrl());
    if (!companyUid.isEmpty()) {
        // One DNS label: letters, digits and inner hyphens, at most 63 characters.
        static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
        if (!label.match(companyUid).hasMatch()) {
            qWarning() << "webPageUrl: company uid is not a host label, no page opened";
            return QUrl();
        }
        url.setHost(companyUid.toLower() + QLatin1Char('.') + url.host());
    }
    url.setPath(path);
    return url;
}

void readLocalConfig()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QSettings config(QStringLiteral("%1/config.ini").arg(folder), QSettings::IniFormat);

    const QString api = withoutTrailingSlash(config.value(QStringLiteral("api_url")).toString());
    if (!api.isEmpty()) {
        if (isAcceptableEndpoint(api, false)) {
            setApiUrl(api);
            qInfo() << "readLocalConfig: using another API url: " << api;
        } else {
            qWarning() << "readLocalConfig: ignoring api_url that is neither https nor loopback:" << api;
        }
    }

    const QString socket = withoutTrailingSlash(config.value(QStringLiteral("socket_url")).toString());
    if (!socket.isEmpty()) {
        if (isAcceptableEndpoint(socket, true)) {
            setSocketUrl(socket);
            qInfo() << "readLocalConfig: using another SOCKET url: " << socket;
        } else {
            qWarning() << "readLocalConfig: ignoring socket_url that is neither wss nor loopback:" << socket;
        }
    }

    const QString web = withoutTrailingSlash(config.value(QStringLiteral("web_url")).toString());
    if (!web.isEmpty()) {
        const QUrl url(web, QUrl::StrictMode);
        if (url.isValid() && url.scheme().toLower() == QLatin1String("https") && !url.host().isEmpty()) {
            setWebUrl(web);
            qInfo() << "readLocalConfig: using another WEB url: " << web;
        } else {
            qWarning() << "readLocalConfig: ignoring web_url that is not https:" << web;
        }
    }

    const QString caFile = config.value(QStringLiteral("ca_file")).toString();
    if (!caFile.isEmpty()) {
        const QList<QSslCertificate> certificates = QSslCertificate::fromPath(caFile, QSsl::Pem);
        if (certificates.isEmpty()) {
            qWarning() << "readLocalConfig: no certificate in ca_file" << caFile;
        } else {
            QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
            ssl.addCaCertificates(certificates);
            QSslConfiguration::setDefaultConfiguration(ssl);
            qInfo() << "readLocalConfig: trusting" << certificates.size() << "certificate(s) from" << caFile;
        }
    }
}
