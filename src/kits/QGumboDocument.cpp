#include "kits/QGumboDocument.h"

#include <gumbo.h>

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

bool isRawTextElement(const QString& name)
{
    return name == QLatin1String("script") || name == QLatin1String("style") || name == QLatin1String("textarea")
           || name == QLatin1String("title") || name == QLatin1String("xmp") || name == QLatin1String("iframe")
           || name == QLatin1String("noembed") || name == QLatin1String("noframes")
           || name == QLatin1String("plaintext");
}

// The end of a tag that starts at `i` (its '<'): just after the '>' outside quotes, or the end.
int tagEnd(const QString& html, int i)
{
    QChar quote;
    for (int j = i + 1; j < html.size(); ++j) {
        const QChar c = html.at(j);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            // Only a quote that opens an attribute value counts; one in a name is text.
            if (j > 0 && html.at(j - 1) == u'=')
                quote = c;
        } else if (c == u'>') {
            return j + 1;
        }
    }
    return html.size();
}

} // namespace

struct QGumboDocument::Data {
    QByteArray source;
    GumboOutput* output = nullptr;

    ~Data()
    {
        if (output)
            gumbo_destroy_output(&kGumboDefaultOptions, output);
    }
};

QGumboDocument::QGumboDocument(QGumboDocument&&) noexcept = default;
QGumboDocument& QGumboDocument::operator=(QGumboDocument&&) noexcept = default;
QGumboDocument::~QGumboDocument() = default;

QGumboDocument QGumboDocument::parse(const QString& html)
{
    QGumboDocument document;
    document.m_data = std::make_unique<Data>();
    QString input = html;
    if (nestingDepth(html, kMaxNesting) > kMaxNesting) {
        document.m_flattened = true;
        input = textWithoutTags(html);
    }
    document.m_data->source = input.toUtf8();
    GumboOptions options = kGumboDefaultOptions;
    // Each recorded error keeps a copy of the open-element stack; nothing reads them.
    options.max_errors = 0;
    document.m_data->output = gumbo_parse_with_options(&options, document.m_data->source.constData(),
                                                       size_t(document.m_data->source.size()));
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
    int depth = 0;
    int deepest = 0;
    int i = 0;
    const int size = html.size();
    while (i < size) {
        const int open = html.indexOf(QLatin1Char('<'), i);
        if (open < 0 || open + 1 >= size)
            break;
        const QChar next = html.at(open + 1);
        if (html.midRef(open, 4) == QLatin1String("<!--")) {
            const int close = html.indexOf(QLatin1String("-->"), open + 4);
            i = close < 0 ? size : close + 3;
            continue;
        }
        if (next == u'/' || next == u'!' || next == u'?') {
            if (next == u'/' && open + 2 < size && isAsciiLetter(html.at(open + 2)))
                depth = std::max(0, depth - 1);
            i = tagEnd(html, open);
            continue;
        }
        if (!isAsciiLetter(next)) {
            i = open + 1;
            continue;
        }
        int nameEnd = open + 1;
        while (nameEnd < size && !html.at(nameEnd).isSpace() && html.at(nameEnd) != u'/'
               && html.at(nameEnd) != u'>')
            ++nameEnd;
        const QString name = html.mid(open + 1, nameEnd - open - 1).toLower();
        const int end = tagEnd(html, open);
        const bool selfClosing = end >= 2 && html.at(end - 1) == u'>' && html.at(end - 2) == u'/';
        i = end;
        if (isRawTextElement(name)) {
            const int close = html.indexOf(QLatin1String("</") + name, i, Qt::CaseInsensitive);
            i = close < 0 ? size : tagEnd(html, close);
            continue;
        }
        if (isVoidElement(name) || selfClosing)
            continue;
        deepest = std::max(deepest, ++depth);
        if (deepest > stopAbove)
            return deepest;
    }
    return deepest;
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
