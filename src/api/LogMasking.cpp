#include "api/LogMasking.h"

#include <QRegularExpression>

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
