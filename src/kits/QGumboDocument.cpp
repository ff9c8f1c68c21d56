#include "kits/QGumboDocument.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QSet>

#include <gumbo.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Elements that never take an end tag, and those whose content is text up to their own end tag.
bool isVoidElement(const QString& name)
{
    static const QStringList names = {
        QStringLiteral("area"), QStringLiteral("base"),  QStringLiteral("br"),    QStringLiteral("col"),
        QStringLiteral("embed"), QStringLiteral("hr"),   QStringLiteral("img"),   QStringLiteral("input"),
        QStringLiteral("link"), QStringLiteral("meta"),  QStringLiteral("param"), QStringLiteral("source"),
        QStringLiteral("track"), QStringLiteral("wbr"),  QStringLiteral("keygen"), QStringLiteral("basefont"),
        QStringLiteral("bgsound"), QStringLiteral("frame"), QStringLiteral("image"), QStringLiteral("menuitem")};
    return names.contains(name);
}

// The formatting elements HTML5 keeps in its list to make again after something else closed them.
bool isFormatting(const QString& name)
{
    static const QStringList names = {
        QStringLiteral("a"),     QStringLiteral("b"),      QStringLiteral("big"),    QStringLiteral("code"),
        QStringLiteral("em"),    QStringLiteral("font"),   QStringLiteral("i"),      QStringLiteral("nobr"),
        QStringLiteral("s"),     QStringLiteral("small"),  QStringLiteral("strike"), QStringLiteral("strong"),
        QStringLiteral("tt"),    QStringLiteral("u")};
    return names.contains(name);
}

// Elements an end tag does not reach past (HTML5's scope), with those of svg and math.
bool isScopeBoundary(const QString& name)
{
    static const QSet<QString> names = {
        "applet", "caption", "html", "table", "td", "th", "marquee", "object", "template", "svg", "math", "mi",
        "mo", "mn", "ms", "mtext", "annotation-xml", "foreignobject", "desc", "title"};
    return names.contains(name);
}

// HTML5's special elements: an end tag of an ordinary element closes nothing past one.
bool isSpecial(const QString& name)
{
    static const QSet<QString> names = {
        "address", "applet", "area", "article", "aside", "base", "basefont", "bgsound", "blockquote", "body",
        "br", "button", "caption", "center", "col", "colgroup", "dd", "details", "dir", "div", "dl", "dt",
        "embed", "fieldset", "figcaption", "figure", "footer", "form", "frame", "frameset", "h1", "h2", "h3",
        "h4", "h5", "h6", "head", "header", "hgroup", "hr", "html", "iframe", "img", "input", "keygen", "li",
        "link", "listing", "main", "marquee", "menu", "menuitem", "meta", "nav", "noembed", "noframes",
        "noscript", "object", "ol", "p", "param", "plaintext", "pre", "script", "section", "select", "source",
        "style", "summary", "table", "tbody", "td", "template", "textarea", "tfoot", "th", "thead", "title",
        "tr", "track", "ul", "wbr", "xmp", "mi", "mo", "mn", "ms", "mtext", "annotation-xml", "foreignobject",
        "desc"};
    return names.contains(name);
}

bool isHeading(const QString& name)
{
    return name.size() == 2 && name.at(0) == u'h' && name.at(1) >= u'1' && name.at(1) <= u'6';
}

// Start tags that close an open paragraph.
bool closesParagraph(const QString& name)
{
    static const QSet<QString> names = {
        "address", "article", "aside", "blockquote", "center", "details", "dialog", "dir", "div", "dl",
        "fieldset", "figcaption", "figure", "footer", "header", "hgroup", "main", "menu", "nav", "ol", "p",
        "section", "summary", "ul", "h1", "h2", "h3", "h4", "h5", "h6", "pre", "listing", "form", "table",
        "xmp", "li", "dd", "dt", "plaintext"};
    return names.contains(name);
}

// The document's own frame, which the tree builder keeps once whatever tags say.
bool isDocumentFrame(const QString& name)
{
    return name == QLatin1String("html") || name == QLatin1String("head") || name == QLatin1String("body");
}

bool isRawTextElement(const QString& name)
{
    return name == QLatin1String("script") || name == QLatin1String("style") || name == QLatin1String("textarea")
           || name == QLatin1String("title") || name == QLatin1String("xmp") || name == QLatin1String("iframe")
           || name == QLatin1String("noembed") || name == QLatin1String("noframes")
           || name == QLatin1String("plaintext");
}

bool isHtmlSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// Tag names as the tokenizer keeps them: ASCII letters lowered, nothing else changed.
QString asciiLower(QString name)
{
    for (QChar& c : name) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    }
    return name;
}

// The end of a tag that starts at `i` (its '<'): just after the '>' outside quoted attribute
// values, or the end. A quote opens a value when it is the first thing after a '='.
int tagEnd(const QString& html, int i)
{
    QChar quote;
    QChar lastOutside;
    for (int j = i + 1; j < html.size(); ++j) {
        const QChar c = html.at(j);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'>')
            return j + 1;
        if ((c == u'"' || c == u'\'') && lastOutside == u'=')
            quote = c;
        if (!isHtmlSpace(c))
            lastOutside = c;
    }
    return html.size();
}

// The end of a comment that starts at `i` ("<!--"), ended as the tokenizer ends it: "-->",
// "--!>", or at once by "<!-->" and "<!--->".
int commentEnd(const QString& html, int i)
{
    const int from = i + 4;
    if (html.midRef(from, 1) == QLatin1String(">"))
        return from + 1;
    if (html.midRef(from, 2) == QLatin1String("->"))
        return from + 2;
    const int plain = html.indexOf(QLatin1String("-->"), from);
    const int bang = html.indexOf(QLatin1String("--!>"), from);
    if (plain < 0 && bang < 0)
        return html.size();
    if (bang < 0 || (plain >= 0 && plain < bang))
        return plain + 3;
    return bang + 4;
}

} // namespace

// Memory of one parse. Gumbo frees nothing that the document will not free with it, so freeing
// is left to the end: blocks are taken in order and given back together. Past its budgets the
// parse is abandoned from inside the allocator (a jump back to `parseBounded`, over gumbo's own
// C frames only), and the blocks go with the arena.
class ParseArena
{
public:
    ParseArena(qint64 maxNodes, qint64 budgetMs) : m_maxNodes(maxNodes), m_budgetMs(budgetMs)
    {
        m_clock.start();
    }
    ~ParseArena()
    {
        for (void* block : m_blocks)
            std::free(block);
    }
    ParseArena(const ParseArena&) = delete;
    ParseArena& operator=(const ParseArena&) = delete;

    static void* allocate(void* userdata, size_t size)
    {
        auto* arena = static_cast<ParseArena*>(userdata);
        // Nodes are what the tree builder makes; a text buffer passing this size counts too.
        if (size == sizeof(GumboNode) && ++arena->m_nodes > arena->m_maxNodes)
            std::longjmp(*arena->m_abandon, 1);
        if ((++arena->m_allocations & 255) == 0 && arena->m_clock.elapsed() > arena->m_budgetMs)
            std::longjmp(*arena->m_abandon, 1);
        return arena->take(size);
    }
    static void release(void*, void*) {}

    // The document's output, or null when the parse was abandoned.
    GumboOutput* parse(const QByteArray& source)
    {
        GumboOptions options = kGumboDefaultOptions;
        options.allocator = &ParseArena::allocate;
        options.deallocator = &ParseArena::release;
        options.userdata = this;
        // Each recorded error keeps a copy of the open-element stack; nothing reads them.
        options.max_errors = 0;
        return parseBounded(&options, source.constData(), size_t(source.size()), this);
    }

    qint64 nodes() const { return m_nodes; }
    qint64 elapsedMs() const { return m_clock.elapsed(); }

private:
    // Nothing with a destructor lives in this frame or in the allocator's: the jump back skips
    // only gumbo's frames.
    static GumboOutput* parseBounded(const GumboOptions* options, const char* data, size_t size, ParseArena* arena)
    {
        std::jmp_buf abandon;
        arena->m_abandon = &abandon;
        if (setjmp(abandon) != 0)
            return nullptr;
        return gumbo_parse_with_options(options, data, size);
    }

    void* take(size_t size)
    {
        size = (size + 15) & ~size_t(15);
        if (size > kBlockSize / 4) {
            void* block = std::malloc(size);
            if (!block)
                std::longjmp(*m_abandon, 1);
            m_blocks.push_back(block);
            return block;
        }
        if (size > m_left) {
            void* block = std::malloc(kBlockSize);
            if (!block)
                std::longjmp(*m_abandon, 1);
            m_blocks.push_back(block);
            m_next = static_cast<char*>(block);
            m_left = kBlockSize;
        }
        void* result = m_next;
        m_next += size;
        m_left -= size;
        return result;
    }

    static constexpr size_t kBlockSize = 256 * 1024;

    std::vector<void*> m_blocks;
    char* m_next = nullptr;
    size_t m_left = 0;
    qint64 m_allocations = 0;
    qint64 m_nodes = 0;
    const qint64 m_maxNodes;
    const qint64 m_budgetMs;
    QElapsedTimer m_clock;
    std::jmp_buf* m_abandon = nullptr;
};

struct QGumboDocument::Data {
    QByteArray source;
    std::unique_ptr<ParseArena> arena;
    GumboOutput* output = nullptr;
};

QGumboDocument::QGumboDocument() = default;
QGumboDocument::QGumboDocument(QGumboDocument&&) noexcept = default;
QGumboDocument& QGumboDocument::operator=(QGumboDocument&&) noexcept = default;
QGumboDocument::~QGumboDocument() = default;

QGumboDocument QGumboDocument::parse(const QString& html)
{
    QGumboDocument document;
    document.m_data = std::make_unique<Data>();
    Data& data = *document.m_data;
    const qint64 tags = html.count(QLatin1Char('<'));
    const Shape shape = tags > kMaxTags ? Shape() : shapeOf(html, kMaxNesting, kMaxFormatting);
    if (tags <= kMaxTags && shape.depth <= kMaxNesting && shape.formatting <= kMaxFormatting) {
        data.source = html.toUtf8();
        const qint64 bytes = data.source.size();
        data.arena = std::make_unique<ParseArena>(kNodesPerTag * (tags + 1) + kSpareNodes,
                                                  kBaseBudgetMs + kBudgetMsPerMegabyte * bytes / (1024 * 1024));
        data.output = data.arena->parse(data.source);
        if (data.output)
            return document;
        qWarning() << "QGumboDocument: markup of" << bytes << "bytes and" << tags << "tags abandoned after"
                   << data.arena->nodes() << "nodes and" << data.arena->elapsedMs() << "ms; shown as text";
        document.m_abandoned = true;
    }
    // The text alone: a few nodes, whatever the input.
    document.m_flattened = true;
    data.source = textWithoutTags(html).toUtf8();
    data.arena = std::make_unique<ParseArena>(std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max());
    data.output = data.arena->parse(data.source);
    return document;
}

QGumboNode QGumboDocument::rootNode() const
{
    if (!m_data || !m_data->output)
        return QGumboNode();
    return QGumboNode(m_data->output->root);
}

int QGumboDocument::nestingDepth(const QString& html, int stopAbove)
{
    return shapeOf(html, stopAbove, std::numeric_limits<int>::max()).depth;
}

QGumboDocument::Shape QGumboDocument::shapeOf(const QString& html, int maxDepth, int maxFormatting)
{
    // A cautious model of HTML5's tree builder: it closes an element only where the tree builder
    // surely does, so the depth it finds is never below the parser's (bar elements made again,
    // which the node budget of `parse` bounds).
    Shape shape;
    // The names of the open elements, innermost last; html, head and body are not counted (the
    // tree builder keeps one of each, whatever their tags say).
    std::vector<QString> open;
    int foreign = 0;
    // The formatting elements the tree builder keeps to make again, as it keeps them: one entry
    // per start tag, at most three alike (tag and attributes as written), one "a".
    struct Entry {
        QString name;
        QString key;
    };
    std::vector<Entry> formatting;
    const auto removeLastEntry = [&](const QString& name) {
        for (size_t j = formatting.size(); j > 0; --j) {
            if (formatting[j - 1].name == name) {
                formatting.erase(formatting.begin() + int(j - 1));
                return;
            }
        }
    };
    const auto popTo = [&](size_t index) {
        for (size_t k = index; k < open.size(); ++k)
            foreign -= open[k] == QLatin1String("svg") || open[k] == QLatin1String("math");
        open.resize(index);
    };
    // Where an end tag of `name` closes: the index of its element, or -1 when it closes nothing.
    const auto closedBy = [&](const QString& name) -> int {
        const bool special = isSpecial(name);
        for (size_t j = open.size(); j > 0; --j) {
            const QString& node = open[j - 1];
            if (node == name)
                return int(j - 1);
            // Past a scope boundary nothing is closed; an ordinary element is not looked for
            // past any special one.
            if (isScopeBoundary(node) || (!special && isSpecial(node))
                || (name == QLatin1String("p") && node == QLatin1String("button"))
                || (name == QLatin1String("li") && (node == QLatin1String("ol") || node == QLatin1String("ul"))))
                return -1;
        }
        return -1;
    };
    int i = 0;
    const int size = html.size();
    const auto nameAt = [&](int from) {
        int end = from;
        while (end < size && !isHtmlSpace(html.at(end)) && html.at(end) != u'/' && html.at(end) != u'>')
            ++end;
        return asciiLower(html.mid(from, end - from));
    };
    while (i < size) {
        const int at = html.indexOf(QLatin1Char('<'), i);
        if (at < 0 || at + 1 >= size)
            break;
        const QChar next = html.at(at + 1);
        if (html.midRef(at, 4) == QLatin1String("<!--")) {
            i = commentEnd(html, at);
            continue;
        }
        const bool endTag = next == u'/' && at + 2 < size && isAsciiLetter(html.at(at + 2));
        if (!endTag && (next == u'/' || next == u'!' || next == u'?')) {
            // Declarations and bogus comments end at the first '>'.
            const int close = html.indexOf(QLatin1Char('>'), at + 2);
            i = close < 0 ? size : close + 1;
            continue;
        }
        if (endTag) {
            const QString name = nameAt(at + 2);
            i = tagEnd(html, at);
            if (isDocumentFrame(name))
                continue;
            const bool inStack = std::find(open.begin(), open.end(), name) != open.end();
            const int closes = closedBy(name);
            if (isFormatting(name)) {
                if (!inStack) {
                    removeLastEntry(name);
                } else if (closes >= 0) {
                    // With a special element opened inside it, the tree builder moves elements
                    // instead of closing them: counted as closing nothing.
                    const bool furthestBlock
                        = std::any_of(open.begin() + closes + 1, open.end(), [](const QString& node) { return isSpecial(node); });
                    if (!furthestBlock) {
                        popTo(size_t(closes));
                        removeLastEntry(name);
                    }
                }
            } else if (closes >= 0) {
                popTo(size_t(closes));
            }
            continue;
        }
        if (!isAsciiLetter(next)) {
            i = at + 1;
            continue;
        }
        const QString name = nameAt(at + 1);
        const int nameEnd = at + 1 + name.size();
        i = tagEnd(html, at);
        if (isDocumentFrame(name))
            continue;
        // Start tags that close the element on top, as the tree builder surely does then: a
        // paragraph, then a list item, cell or heading of their own kind.
        if (!open.empty() && open.back() == QLatin1String("p") && closesParagraph(name))
            popTo(open.size() - 1);
        if (!open.empty()) {
            const QString& top = open.back();
            if ((name == QLatin1String("li") && top == QLatin1String("li"))
                || ((name == QLatin1String("dd") || name == QLatin1String("dt"))
                    && (top == QLatin1String("dd") || top == QLatin1String("dt")))
                || ((name == QLatin1String("td") || name == QLatin1String("th") || name == QLatin1String("tr"))
                    && (top == QLatin1String("td") || top == QLatin1String("th")))
                || (name == QLatin1String("option") && top == QLatin1String("option"))
                || (isHeading(name) && isHeading(top)))
                popTo(open.size() - 1);
        }
        if (isFormatting(name)) {
            if (name == QLatin1String("a"))
                removeLastEntry(name);
            const QString key = name + QLatin1Char(' ') + html.midRef(nameEnd, i - nameEnd).trimmed();
            const auto alike = std::count_if(formatting.begin(), formatting.end(),
                                             [&](const Entry& entry) { return entry.key == key; });
            if (alike >= 3) {
                formatting.erase(std::find_if(formatting.begin(), formatting.end(),
                                              [&](const Entry& entry) { return entry.key == key; }));
            }
            formatting.push_back(Entry{name, key});
            shape.formatting = std::max(shape.formatting, int(formatting.size()));
            if (shape.formatting > maxFormatting)
                return shape;
        }
        // Inside svg or math the same names hold markup: counted as such, on the safe side.
        if (isRawTextElement(name) && foreign == 0) {
            const int close = html.indexOf(QLatin1String("</") + name, i, Qt::CaseInsensitive);
            i = close < 0 ? size : tagEnd(html, close);
            continue;
        }
        // "<div/>" opens a div like "<div>": only void elements close by themselves.
        if (isVoidElement(name))
            continue;
        open.push_back(name);
        if (name == QLatin1String("svg") || name == QLatin1String("math"))
            ++foreign;
        shape.depth = std::max(shape.depth, int(open.size()));
        if (shape.depth > maxDepth)
            return shape;
    }
    return shape;
}

QString QGumboDocument::textWithoutTags(const QString& html)
{
    QString text;
    text.reserve(html.size());
    int i = 0;
    const int size = html.size();
    while (i < size) {
        const int open = html.indexOf(QLatin1Char('<'), i);
        if (open < 0) {
            text += html.midRef(i);
            break;
        }
        text += html.midRef(i, open - i);
        const QChar next = open + 1 < size ? html.at(open + 1) : QChar();
        if (isAsciiLetter(next) || next == u'/' || next == u'!' || next == u'?') {
            i = tagEnd(html, open);
        } else {
            text += QLatin1String("&lt;");
            i = open + 1;
        }
    }
    return text;
}
