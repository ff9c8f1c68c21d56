#include "comments/CommentMarkup.h"

#include "comments/DiscussionBudget.h"
#include "comments/SafeTextDocument.h"
#include "core/BidiRun.h"
#include "kits/QGumboDocument.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <iterator>
#include <limits>
#include <vector>

namespace {

enum class Policy {
    Keep,    // the element with its allowed attributes
    Drop,    // the element and everything inside it
    Unwrap,  // only its content
    Row,     // a table row: a div
    Cell,    // a table cell: its content and a blank
};

Policy policyOf(const QString& tag)
{
    static const QSet<QString> keep = {
        "div", "p", "span", "br", "hr", "b", "strong", "i", "em", "u", "s", "strike", "del", "ins", "sub",
        "sup", "small", "big", "code", "pre", "tt", "kbd", "samp", "var", "mark", "font", "center",
        "blockquote", "q", "cite", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "li", "dl", "dt", "dd",
        "a", "img",
    };
    static const QSet<QString> drop = {
        "script", "style", "link", "meta", "base", "title", "head", "object", "embed", "applet", "param",
        "iframe", "frame", "frameset", "noframes", "noembed", "noscript", "template", "slot", "svg", "math",
        "form", "input", "button", "select", "option", "optgroup", "textarea", "datalist", "output",
        "keygen", "audio", "video", "source", "track", "picture", "canvas", "map", "area", "dialog",
        "xmp", "plaintext", "image", "portal",
    };
    if (keep.contains(tag))
        return Policy::Keep;
    if (drop.contains(tag))
        return Policy::Drop;
    if (tag == QLatin1String("tr"))
        return Policy::Row;
    if (tag == QLatin1String("td") || tag == QLatin1String("th"))
        return Policy::Cell;
    return Policy::Unwrap;
}

bool isVoid(const QString& tag)
{
    return tag == QLatin1String("br") || tag == QLatin1String("hr") || tag == QLatin1String("img");
}

QString escapeAttribute(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        default: out += c;
        }
    }
    return out;
}

// Direction controls and marks: a link's text shows none of them.
bool isBidiControl(char16_t c)
{
    return BidiRun::isControl(c) || BidiRun::isMark(c);
}

// `link`: the text of an anchor, which shows no direction controls at all, so that it reads in
// the order it is written.
void appendText(QString& out, const QString& text, bool preformatted, bool link)
{
    BidiRun run;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (isBidiControl(u)) {
            if (link)
                continue;
            run.take(u);
            out += c;
            continue;
        }
        // What was opened on a line ends with it: the paragraph would end it anyway, and a line
        // break that the markup shows as a blank still ends the line its writer wrote.
        if (u == 0x2029 || u == 0x2028 || u == '\n' || u == '\r')
            run.close(out);
        switch (u) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '\r':
        case '\n':
        case '\t':
        case '\f':
            out += preformatted ? c : QChar(u' ');
            break;
        default: out += c;
        }
    }
    run.close(out);
}

void appendAttribute(QString& out, const char* name, const QString& value)
{
    out += QLatin1Char(' ');
    out += QLatin1String(name);
    out += QLatin1String("=\"");
    out += escapeAttribute(value);
    out += QLatin1Char('"');
}

bool isColour(const QString& value)
{
    static const QRegularExpression colour(QStringLiteral(
        "^(#[0-9a-fA-F]{3,8}|[a-zA-Z]{1,30}|rgba?\\(\\s*[0-9.%]+(\\s*,\\s*[0-9.%]+){2,3}\\s*\\))$"));
    return colour.match(value).hasMatch();
}

// A picture side of the markup, bounded; empty when it is no plain number.
QString imageSide(const QString& value)
{
    bool ok = false;
    const int side = value.trimmed().toInt(&ok);
    if (!ok || side <= 0)
        return QString();
    return QString::number(std::min(side, int(SafeTextDocument::kMaxImageSide)));
}

// The opening tag of an allowed element; empty when the element shows nothing without what it
// lost (a picture without a web address).
QString openingTag(const QGumboNode& node, const QString& tag)
{
    QString out = QLatin1Char('<') + tag;
    if (tag == QLatin1String("img")) {
        const QString src = node.attribute(QStringLiteral("src")).trimmed();
        if (!SafeTextDocument::isWebUrl(src))
            return QString();
        appendAttribute(out, "src", src);
        for (const char* side : {"width", "height"}) {
            const QString value = imageSide(node.attribute(QLatin1String(side)));
            if (!value.isEmpty())
                appendAttribute(out, side, value);
        }
        if (node.hasAttribute(QStringLiteral("alt")))
            appendAttribute(out, "alt", node.attribute(QStringLiteral("alt")));
    } else if (tag == QLatin1String("a")) {
        const QString href = node.attribute(QStringLiteral("href")).trimmed();
        if (CommentMarkup::isOpenableLink(href))
            appendAttribute(out, "href", href);
        const QString cssClass = node.attribute(QStringLiteral("class"));
        if (!cssClass.isEmpty())
            appendAttribute(out, "class", cssClass);
    } else if (tag == QLatin1String("font")) {
        const QString colour = node.attribute(QStringLiteral("color")).trimmed();
        if (isColour(colour))
            appendAttribute(out, "color", colour);
    }
    const QString style = CommentMarkup::filterStyle(node.attribute(QStringLiteral("style")));
    if (!style.isEmpty())
        appendAttribute(out, "style", style);
    out += isVoid(tag) ? QLatin1String(" />") : QLatin1String(">");
    return out;
}

} // namespace

QString CommentMarkup::write(const QGumboNode& node)
{
    return write(QList<QGumboNode>{node});
}

QString CommentMarkup::write(const QList<QGumboNode>& nodes)
{
    struct Frame {
        QList<QGumboNode> nodes;
        int next = 0;
        QString close;
        bool preformatted = false;
        int depth = 0;
        bool link = false;
    };
    QString out;
    std::vector<Frame> stack;
    stack.push_back(Frame{nodes, 0, QString(), false, 0, false});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next >= frame.nodes.size()) {
            out += frame.close;
            stack.pop_back();
            continue;
        }
        const QGumboNode node = frame.nodes.at(frame.next++);
        const bool preformatted = frame.preformatted;
        const int depth = frame.depth;
        const bool link = frame.link;
        switch (node.kind()) {
        case QGumboNode::Text:
        case QGumboNode::Whitespace:
        case QGumboNode::CData:
            appendText(out, node.text(), preformatted, link);
            break;
        case QGumboNode::Element: {
            const QString tag = node.tag();
            Policy policy = policyOf(tag);
            if (policy == Policy::Drop)
                break;
            if ((policy == Policy::Keep || policy == Policy::Row) && depth >= kMaxDepth)
                policy = isVoid(tag) ? Policy::Drop : Policy::Unwrap;
            QString open;
            QString close;
            if (policy == Policy::Keep) {
                open = openingTag(node, tag);
                if (open.isEmpty())
                    break;
                if (isVoid(tag)) {
                    out += open;
                    break;
                }
                close = QStringLiteral("</%1>").arg(tag);
            } else if (policy == Policy::Row) {
                open = QStringLiteral("<div>");
                close = QStringLiteral("</div>");
            } else if (policy == Policy::Cell) {
                close = QStringLiteral(" ");
            }
            out += open;
            stack.push_back(Frame{node.childNodes(), 0, close, preformatted || tag == QLatin1String("pre"),
                                  depth + (open.isEmpty() ? 0 : 1), link || tag == QLatin1String("a")});
            break;
        }
        default:
            break;
        }
    }
    return out;
}

namespace {

// The element's class attribute is exactly `name`, or some element at or under it carries it.
bool hasClass(const QString& name, const QGumboNode& node)
{
    return node.attribute(QStringLiteral("class")) == name || !node.elementsByClassName(name).isEmpty();
}

// "data-id" of the first element of class `name` at or under the node; -1 when there is none.
int fileIdOf(const QString& name, const QGumboNode& node)
{
    const QList<QGumboNode> elements = node.elementsByClassName(name);
    return elements.isEmpty() ? -1 : elements.first().attribute(QStringLiteral("data-id")).toInt();
}

void setMarkup(CommentSection& section, const QList<QGumboNode>& nodes)
{
    section.html = CommentMarkup::write(nodes);
    section.visible = CommentMarkup::hasVisibleContent(nodes);
}

CommentSection sectionOf(const QGumboNode& div)
{
    CommentSection section;
    section.uid = div.attribute(QStringLiteral("data-uid"));
    const auto media = [&](CommentSection::Kind kind, const QString& fileClass, const QString& captionClass) {
        section.kind = kind;
        section.fileId = fileIdOf(fileClass, div);
        const QList<QGumboNode> captions = div.elementsByClassName(captionClass);
        section.captioned = !captions.isEmpty();
        // A caption whose end tag is missing shows what the parser recovered of it.
        if (section.captioned)
            setMarkup(section, captions);
    };
    if (hasClass(QStringLiteral("bu-image-wrapper"), div)) {
        media(CommentSection::Image, QStringLiteral("bu-image"), QStringLiteral("bu-image-comment"));
        return section;
    }
    if (hasClass(QStringLiteral("bu-video-wrapper"), div)) {
        media(CommentSection::Video, QStringLiteral("bu-video"), QStringLiteral("bu-video-comment"));
        return section;
    }
    if (hasClass(QStringLiteral("bu-file"), div)) {
        section.kind = CommentSection::File;
        section.fileId = fileIdOf(QStringLiteral("bu-file"), div);
    }
    // A section whose end tag is missing shows what the parser recovered of it.
    setMarkup(section, {div});
    section.ruleLike = !div.attribute(QStringLiteral("contenteditable")).isEmpty()
                       && div.outerHtml().contains(QLatin1String("<hr />"));
    return section;
}

} // namespace

qint64 ParsedComment::size() const
{
    qint64 chars = content.size();
    for (const CommentSection& section : sections)
        chars += section.html.size() + section.uid.size();
    return chars;
}

namespace {

qint64 charsShown(const QString& markup)
{
    qint64 chars = 0;
    qint64 cost = 0;
    DiscussionBudget::measure(markup, chars, cost, std::numeric_limits<qint64>::max(),
                              std::numeric_limits<qint64>::max());
    return chars;
}

} // namespace

ParsedComment CommentMarkup::read(const QString& html)
{
    ParsedComment parsed = readMarkup(html);
    parsed.shownChars = charsShown(parsed.content);
    for (const CommentSection& section : parsed.sections) {
        parsed.shownChars += charsShown(section.html);
        // A picture, video or file shows as one thing beside its caption.
        if (section.kind != CommentSection::Text && section.kind != CommentSection::Between)
            ++parsed.shownChars;
    }
    return parsed;
}

ParsedComment CommentMarkup::readMarkup(const QString& html)
{
    ParsedComment parsed;
    const QGumboDocument document = QGumboDocument::parse(html);
    parsed.flattened = document.isFlattened();
    const QList<QGumboNode> bodies = document.rootNode().elementsByTagName(QStringLiteral("body"));
    const QList<QGumboNode> content = bodies.isEmpty() ? QList<QGumboNode>() : bodies.first().childNodes();
    const auto isSection = [](const QGumboNode& node) {
        return node.isElement() && node.tag() == QLatin1String("div");
    };
    parsed.hasSections = std::any_of(content.begin(), content.end(), isSection);
    if (!parsed.hasSections) {
        parsed.content = write(content);
        return parsed;
    }
    // Content between the sections (text written before a picture, other clients' paragraphs)
    // makes text rows of its own, in order; white space between sections none.
    QList<QGumboNode> between;
    const auto flushBetween = [&] {
        if (between.isEmpty())
            return;
        CommentSection section;
        section.kind = CommentSection::Between;
        setMarkup(section, between);
        between.clear();
        parsed.sections.append(section);
    };
    for (const QGumboNode& node : content) {
        if (!isSection(node)) {
            between.append(node);
            continue;
        }
        flushBetween();
        parsed.sections.append(sectionOf(node));
    }
    flushBetween();
    return parsed;
}

QString CommentMarkup::reduce(const QString& html)
{
    const QGumboDocument document = QGumboDocument::parse(html);
    const QList<QGumboNode> bodies = document.rootNode().elementsByTagName(QStringLiteral("body"));
    return bodies.isEmpty() ? QString() : write(bodies.first().childNodes());
}

bool CommentMarkup::hasVisibleContent(const QGumboNode& node)
{
    return hasVisibleContent(QList<QGumboNode>{node});
}

bool CommentMarkup::hasVisibleContent(const QList<QGumboNode>& nodes)
{
    std::vector<QGumboNode> stack(nodes.rbegin(), nodes.rend());
    while (!stack.empty()) {
        const QGumboNode node = stack.back();
        stack.pop_back();
        switch (node.kind()) {
        case QGumboNode::Text:
        case QGumboNode::CData: {
            const QString text = node.text();
            for (const QChar c : text) {
                if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r' && c != u'\f')
                    return true;
            }
            break;
        }
        case QGumboNode::Element: {
            const QString tag = node.tag();
            if (policyOf(tag) == Policy::Drop)
                break;
            if (tag == QLatin1String("img"))
                return SafeTextDocument::isWebUrl(node.attribute(QStringLiteral("src")));
            const QList<QGumboNode> children = node.childNodes();
            for (auto it = children.crbegin(); it != children.crend(); ++it)
                stack.push_back(*it);
            break;
        }
        default:
            break;
        }
    }
    return false;
}

bool CommentMarkup::isBlank(const QString& html)
{
    const QString text = SafeTextDocument::plainText(html);
    return text.isEmpty() || text == QLatin1String("\n");
}

QString CommentMarkup::filterStyle(const QString& style)
{
    if (style.isEmpty())
        return QString();
    static const QRegularExpression weight(QStringLiteral("^(normal|bold|bolder|lighter|[1-9]00)$"));
    static const QRegularExpression italic(QStringLiteral("^(normal|italic|oblique)$"));
    static const QRegularExpression underline(QStringLiteral("^(none|underline)$"));
    QString out;
    const QStringList declarations = style.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& declaration : declarations) {
        const int colon = declaration.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString name = declaration.left(colon).trimmed().toLower();
        const QString value = declaration.mid(colon + 1).trimmed();
        bool kept = false;
        if (name == QLatin1String("color"))
            kept = isColour(value);
        else if (name == QLatin1String("font-weight"))
            kept = weight.match(value.toLower()).hasMatch();
        else if (name == QLatin1String("font-style"))
            kept = italic.match(value.toLower()).hasMatch();
        else if (name == QLatin1String("text-decoration"))
            kept = underline.match(value.toLower()).hasMatch();
        if (kept)
            out += QStringLiteral("%1: %2; ").arg(name, value.toLower());
    }
    return out.trimmed();
}

QString CommentMarkup::tooLargeNotice(int chars)
{
    return QCoreApplication::translate("CommentMarkup", "This comment is too large to show (%1 MB).")
        .arg(QString::number(chars / (1024.0 * 1024.0), 'f', 1));
}

QString CommentMarkup::openableUrl(const QString& url)
{
    if (!isOpenableLink(url))
        return QString();
    QUrl parsed(url);
    if (parsed.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) != 0)
        return url;
    const QUrlQuery query(parsed);
    QUrlQuery kept;
    for (const char* field : {"subject", "body"}) {
        const QString name = QLatin1String(field);
        for (const auto& item : query.queryItems(QUrl::FullyEncoded)) {
            if (item.first.compare(name, Qt::CaseInsensitive) == 0) {
                kept.addQueryItem(name, item.second);
                break;
            }
        }
    }
    parsed.setQuery(kept.isEmpty() ? QString() : kept.query(QUrl::FullyEncoded), QUrl::StrictMode);
    parsed.setFragment(QString());
    return parsed.toString(QUrl::FullyEncoded);
}

QString CommentMarkup::shownAddress(const QString& url)
{
    QString out;
    out.reserve(url.size());
    for (const QChar c : url) {
        if (isBidiControl(c.unicode()))
            out += QString::fromLatin1(QUrl::toPercentEncoding(QString(c)));
        else
            out += c;
    }
    return out;
}

bool CommentMarkup::isOpenableLink(const QString& url)
{
    const QUrl parsed(url.trimmed());
    if (!parsed.isValid())
        return false;
    const QString scheme = parsed.scheme().toLower();
    // A web address names its host: "http:javascript:alert(8)", "http:/etc/passwd" and
    // "http:///etc/passwd" have none, and the system opener reads them as it likes.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !parsed.host().isEmpty();
    // A mail address is a path without a host before it.
    if (scheme == QLatin1String("mailto"))
        return parsed.authority().isEmpty() && !parsed.path().isEmpty();
    return false;
}
