#include "comments/CommentHtmlWriter.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// Fixed: the discussion (and the service's web pages) read these classes and attributes back.
const char* const kImage = "<div class=\"bu-image-wrapper\"><img class=\"bu-image\" data-id=\"%1\" src=\"%2\" "
                           "width=\"%3\" height=\"%4\" alt=\"Screenshot-%1\" />%5</div>";
const char* const kImageCaption = "<div class=\"bu-image-comment\">%1</div>";
// The brackets around the height and the missing blank before src are part of the stored form.
const char* const kVideo = "<div class=\"bu-video-wrapper\"><video class=\"bu-video\" data-id=\"%1\" width=\"%2\" "
                           "height=\"[%3]\"><source type=\"%4\" src=\"%5\" /><a class=\"bu-video-fallback-link\" "
                           "href=\"%5\"><img class=\"bu-video-fallback-img\" src=\"%6\" width=\"%7\" height=\"%8\" "
                           "alt=\"Poster-%1\" /></a></video></div>";
const char* const kVideoCaption =
    "<div class=\"bu-video-wrapper\"><div class=\"bu-video-buttons-wrapper\"> <video class=\"bu-video\" "
    "data-id=\"%1\" width=\"%2\" height=\"[%3]\"><source type=\"%4\"src=\"%5\" /><a "
    "class=\"bu-video-fallback-link\" href=\"%5\">  <img class=\"bu-video-fallback-img\" src=\"%6\" "
    "alt=\"Poster-%1\" width=\"%7\" height=\"%8\" /></a>  </video><div class=\"bu-video-comment\">%9</div>"
    "</div></div>";
const char* const kFile = "<div><a href=\"%2\" class=\"bu-file\" data-id=\"%1\">%3</a></div>";

// QString::arg would also expand a "%1" inside a caption or a name: fill placeholders in one
// pass instead.
QString fill(const char* templ, const QStringList& values)
{
    const QString text = QString::fromLatin1(templ);
    QString out;
    out.reserve(text.size() + 256);
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('%') && i + 1 < text.size() && text.at(i + 1).isDigit()) {
            const int n = text.at(i + 1).digitValue();
            if (n >= 1 && n <= values.size()) {
                out += values.at(n - 1);
                ++i;
                continue;
            }
        }
        out += text.at(i);
    }
    return out;
}

QString captionMarkup(const QString& caption)
{
    QString escaped = CommentHtmlWriter::escape(caption);
    escaped.replace(QLatin1String("\r\n"), QLatin1String("<br />"));
    escaped.replace(QLatin1Char('\n'), QLatin1String("<br />"));
    escaped.replace(QChar(QChar::LineSeparator), QLatin1String("<br />"));
    escaped.replace(QChar(QChar::ParagraphSeparator), QLatin1String("<br />"));
    return escaped;
}

struct Patterns {
    QRegularExpression leading{QStringLiteral("(<body[^<>]+>)\\s*(<p[^<>]+>)\\s*(\\s+|(<br \\/>)+)+\\s*(<\\/p>)?\\s*")};
    QRegularExpression paragraphEnd{QStringLiteral("<\\/p>")};
    QRegularExpression trailing{QStringLiteral("\\s*(<p[^<>]+>)?\\s*(\\s+|(<br\\s*\\/>)+)+\\s*<\\/p>\\s*<\\/body>")};
    QRegularExpression paragraphStart{QStringLiteral("<p[^<>]+>")};
    QRegularExpression paragraph{QStringLiteral("<p[^<>]+>(.*?)<\\/p>")};
    QRegularExpression bodyBreaks{QStringLiteral("(<body[^>]*>)[\\r\\n]+")};
    QRegularExpression body{QStringLiteral("(<body[^>]*>)([\\s\\S]*)(?<bodyEnd><\\/body>)")};
    QRegularExpression breakTag{QStringLiteral("<br\\s*\\/>")};
};

const Patterns& patterns()
{
    static const Patterns kept;
    return kept;
}

} // namespace

QString CommentHtmlWriter::escape(const QString& text)
{
    return text.toHtmlEscaped();
}

QString CommentHtmlWriter::key(int uploadId)
{
    return QStringLiteral("_!~_%1_~!_").arg(uploadId);
}

QString CommentHtmlWriter::imageHtml(const AttachmentData& data, const QString& caption, bool inlineForm)
{
    const QString captionDiv = caption.isEmpty() ? QStringLiteral(" ") : fill(kImageCaption, {captionMarkup(caption)});
    QString html = fill(kImage, {QString::number(data.id), escape(data.mediumUrl), QString::number(data.mediumWidth),
                                 QString::number(data.mediumHeight), captionDiv});
    if (!inlineForm)
        html += QLatin1Char('\n');
    return html;
}

QString CommentHtmlWriter::videoHtml(const AttachmentData& data, const QString& caption, bool inlineForm)
{
    const QStringList values{QString::number(data.id),         QString::number(data.width),
                             QString::number(data.height),     escape(data.mimeType),
                             escape(data.url),                 escape(data.mediumUrl),
                             QString::number(data.mediumWidth), QString::number(data.mediumHeight),
                             captionMarkup(caption)};
    if (!caption.isEmpty())
        return fill(kVideoCaption, values);
    QString html = fill(kVideo, values);
    if (!inlineForm)
        html += QLatin1Char('\n');
    return html;
}

QString CommentHtmlWriter::fileHtml(const AttachmentData& data)
{
    return fill(kFile, {QString::number(data.id), escape(data.url), escape(data.fileName)}) + QLatin1Char('\n');
}

QString CommentHtmlWriter::wrapLinesInDivs(const QString& line)
{
    if (line.contains(QLatin1String("<div")))
        return line;
    if (line.isEmpty())
        return QString();
    const QRegularExpression& breakTag = patterns().breakTag;
    if (line.contains(breakTag)) {
        const QStringList parts = line.split(breakTag);
        QString out;
        for (int i = 0; i < parts.size(); ++i) {
            if (i > 0)
                out += QLatin1String("<div><br /></div>");
            out += wrapLinesInDivs(parts.at(i));
        }
        return out;
    }
    if (line.contains(QLatin1Char('\n'))) {
        const QStringList parts = line.split(QLatin1Char('\n'));
        QString out;
        for (int i = 0; i < parts.size(); ++i) {
            if (!parts.at(i).isEmpty())
                out += QStringLiteral("<div>%1</div>").arg(parts.at(i));
            else if (i + 1 < parts.size())
                out += QLatin1String("<div><br /></div>");
        }
        return out;
    }
    return QStringLiteral("<div>%1</div>").arg(line);
}

QString CommentHtmlWriter::finish(QString html, const QMap<QString, QString>& snippets)
{
    const Patterns& p = patterns();
    for (auto it = snippets.cbegin(); it != snippets.cend(); ++it)
        html.replace(it.key(), it.value());

    for (QRegularExpressionMatch match = p.leading.match(html); match.hasMatch(); match = p.leading.match(html)) {
        const QString whole = match.captured(0);
        QString replacement = match.captured(1);
        if (!whole.contains(p.paragraphEnd))
            replacement += match.captured(2);
        if (replacement == whole)
            break;
        html.replace(whole, replacement);
    }
    for (QRegularExpressionMatch match = p.trailing.match(html); match.hasMatch(); match = p.trailing.match(html)) {
        const QString whole = match.captured(0);
        const QString replacement =
            whole.contains(p.paragraphStart) ? QStringLiteral("</body>") : QStringLiteral("</p></body>");
        if (replacement == whole)
            break;
        html.replace(whole, replacement);
    }
    html.replace(p.paragraph, QStringLiteral("\\1"));
    html.replace(p.bodyBreaks, QStringLiteral("\\1"));

    const QRegularExpressionMatch match = p.body.match(html);
    if (match.hasMatch()) {
        const QStringList lines = match.captured(2).split(QLatin1Char('\n'));
        QString divs;
        for (const QString& line : lines)
            divs += wrapLinesInDivs(line);
        html.replace(match.capturedStart(0), match.capturedLength(0),
                     match.captured(1) + divs + match.captured(QStringLiteral("bodyEnd")));
    }
    return html;
}
