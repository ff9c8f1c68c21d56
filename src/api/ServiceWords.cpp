#include "api/ServiceWords.h"

#include "api/BaseAPI.h"
#include "core/Utils.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QTextCodec>

namespace {

// A tag, a comment or a document type: markup, not words.
bool looksLikeMarkup(const QString& text)
{
    static const QRegularExpression tag(QStringLiteral("<\\s*[/!?]?\\s*[A-Za-z][^<>]*>"));
    return tag.match(text).hasMatch();
}

// `bytes` as UTF-8, or a null string when they are not UTF-8 text.
QString utf8Text(const QByteArray& bytes)
{
    if (bytes.contains('\0'))
        return {};
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars > 0 ? QString() : text;
}

QString quotable(const QString& words)
{
    if (looksLikeMarkup(words))
        return {};
    return oneLine(words, ServiceWords::kLongestWords).trimmed();
}

} // namespace

QString ServiceWords::ofBody(const QByteArray& body, qint64 size)
{
    if (size > kLongestBody || body.trimmed().isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::NoError) {
        const QJsonObject object = document.object();
        // Fixed: the service's error body, and its field errors.
        QString words = object.value(QLatin1String("message")).toString();
        const QJsonObject fields = object.value(QLatin1String("first_errors")).toObject();
        if (words.isEmpty() && !fields.isEmpty())
            words = fields.begin().value().toString();
        return quotable(words);
    }
    return quotable(utf8Text(body));
}

QString ServiceWords::of(const BaseAPI& request)
{
    if (request.statusCode() < 400)
        return {};
    // The service's own error object, however long its body: the message BaseAPI read from it.
    if (request.errorBodySize() > kLongestBody && request.isServiceError())
        return quotable(request.errorMessage());
    return ofBody(request.errorBody(), request.errorBodySize());
}
