#include "api/PictureUrl.h"

#include "api/LogMasking.h"
#include "core/AccessToken.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "shell/LocalConfig.h"

#include <QDebug>
#include <QUrl>

QString withAccessToken(const QString& url, const QString& token)
{
    if (url.isEmpty() || token.isEmpty())
        return url;
    if (!isAcceptableEndpoint(url, false)) {
        qWarning().noquote() << "withAccessToken: no token for a URL that is neither https nor loopback:"
                             << maskSecrets(url);
        return url;
    }
    const int hash = url.indexOf(QLatin1Char('#'));
    QString head = hash < 0 ? url : url.left(hash);
    const QString fragment = hash < 0 ? QString() : url.mid(hash);
    if (!head.contains(QLatin1Char('?')))
        head += QLatin1Char('?');
    else if (!head.endsWith(QLatin1Char('?')) && !head.endsWith(QLatin1Char('&')))
        head += QLatin1Char('&');
    return head + QStringLiteral("access_token=") + QString::fromLatin1(QUrl::toPercentEncoding(token)) + fragment;
}

QString withAccessToken(const QString& url)
{
    return withAccessToken(url, Globals::instance().options()->token()->value());
}
