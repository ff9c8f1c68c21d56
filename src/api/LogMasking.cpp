#include "api/LogMasking.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace {

// The key names whose values never reach the log.
const QString kSecretKey = QStringLiteral("(?:\\w*_)?token|\\w*password\\w*|(?:\\w*_)?hash");

const QRegularExpression& queryItem()
{
    // key=value in a query or form body: the key starts the text or follows ?, &, ; or a blank.
    static const QRegularExpression pattern(
        QStringLiteral("(^|[?&;\\s])(%1)=[^&#\\s]*").arg(kSecretKey),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression& jsonMember()
{
    // "key": "text" (escapes included) or "key": bare value, up to the next separator.
    static const QRegularExpression pattern(
        QStringLiteral("\"(%1)\"(\\s*):(\\s*)(?:\"(?:[^\"\\\\]|\\\\.)*\"|[^,}\\]\\s]+)").arg(kSecretKey),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression& bearer()
{
    static const QRegularExpression pattern(QStringLiteral("\\b(Bearer)\\s+[^\\s\"',]+"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

} // namespace

QString maskSecrets(const QString& text)
{
    QString masked = text;
    masked.replace(queryItem(), QStringLiteral("\\1\\2=***"));
    masked.replace(jsonMember(), QStringLiteral("\"\\1\"\\2:\\3\"***\""));
    masked.replace(bearer(), QStringLiteral("\\1 ***"));
    return masked;
}

QString maskedUrl(const QUrl& url)
{
    return maskSecrets(QString::fromLatin1(url.toEncoded()));
}

QString maskSecrets(const QString& text, const QUrl& url)
{
    if (url.isEmpty())
        return maskSecrets(text);
    const QString masked = maskedUrl(url);
    QString result = text;
    // The longest forms first: a shorter one may be the start of a longer one.
    // QUrl refuses to write a whole URL fully decoded (with a warning each time); decoding the
    // encoded form gives that text without it.
    QStringList forms{QUrl::fromPercentEncoding(url.toEncoded()), url.toString(), url.toDisplayString(),
                      QString::fromLatin1(url.toEncoded())};
    std::sort(forms.begin(), forms.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& form : forms) {
        if (!form.isEmpty())
            result.replace(form, masked);
    }
    return maskSecrets(result);
}
