// Globals::parseHyperlinks: the anchors of a discussion row's markup.
//
// The markup comes from other users, so its cost must stay near linear whatever it holds:
// - The scan is a hand-written one: every "next occurrence" it asks for is remembered, so no
//   input (a long run of unclosed "<a class='", thousands of anchors never closed) makes it walk
//   the same text over and over, as a regular expression with nested lazy repetitions would.
// - A link's key is the length of the text shown before it: the markup up to the anchor is laid
//   out on its own. That costs the length of the prefix per link, so once the prefixes laid out
//   add up to kExactBudget characters, the remaining links are found in one layout of the whole
//   markup with a marker character in front of each anchor. Both give the same key for anchors in
//   running text; they can differ by a character where an anchor directly follows a block end.
//   Markup is read without a layout (SafeTextDocument::plainText).
//
// What counts as an anchor: "<a", then attributes each led by one blank (name="value", name='value'
// or a bare name; a value never runs past the end of its line), then ">", then its inner HTML up to
// the first "</a>" on the same line. "href" gives the url, a non-empty "class" sets the class flag;
// of repeated attributes the last one counts.
//
// A link is kept as the row shows it: the url with its character references decoded (a raw
// "&amp;" would open the wrong address) and the text as laid out (references decoded, inner tags
// dropped), so that it can be found in the laid-out text. Markup is laid out only in a
// SafeTextDocument: it comes from other people.

#include "core/Globals.h"

#include "comments/SafeTextDocument.h"

#include <QVector>

namespace {

// Markup read to find keys one link at a time: about 10 ms (a row of a thousand links reads its
// first kilobytes a thousand times); ordinary rows stay far below it.
constexpr qint64 kExactBudget = 24000;

// Marks anchor starts for the single layout: a private-use character, which the layout keeps
// (it drops noncharacters). The row's own ones are masked while the markers are in.
constexpr char16_t kMarker = 0xE000;

// The next index of `needle` at or after a position, remembered while positions move forward.
class NextOccurrence
{
public:
    NextOccurrence(const QString& haystack, QString needle)
        : m_haystack(haystack), m_needle(std::move(needle))
    {
    }

    // -1 when there is none.
    int from(int position)
    {
        if (m_searchedFrom >= 0 && position >= m_searchedFrom) {
            if (m_found < 0 || position <= m_found)
                return m_found;
            remember(position, m_haystack.indexOf(m_needle, position));
        } else if (m_searchedFrom >= 0) {
            // Behind the remembered search: only the stretch up to it is new.
            const int found = m_haystack.midRef(position, m_searchedFrom + m_needle.size() - 1 - position)
                                  .indexOf(m_needle);
            remember(position, found >= 0 ? position + found : m_found);
        } else {
            remember(position, m_haystack.indexOf(m_needle, position));
        }
        return m_found;
    }

private:
    void remember(int searchedFrom, int found)
    {
        m_searchedFrom = searchedFrom;
        m_found = found;
    }

    const QString& m_haystack;
    const QString m_needle;
    int m_searchedFrom = -1;
    int m_found = -1;
};

// Whether laying out changes the text: references, tags, or white space that collapses.
bool changesInLayout(const QString& html)
{
    if (html.contains(QLatin1Char('<')) || html.contains(QLatin1Char('&')))
        return true;
    for (int i = 0; i < html.size(); ++i) {
        const QChar c = html.at(i);
        if (!c.isSpace())
            continue;
        if (c != u' ' || i == 0 || i + 1 == html.size() || html.at(i + 1) == u' ')
            return true;
    }
    return false;
}

// The text of an anchor's inner HTML as the row lays it out.
QString shownText(const QString& innerHtml)
{
    if (!innerHtml.contains(QLatin1Char('<'))) {
        bool ok = false;
        const QString decoded = SafeTextDocument::decodeReferences(innerHtml, &ok);
        // A no-break space is laid out as a blank.
        if (ok && !changesInLayout(QString(decoded).replace(QChar(0xA0), QLatin1Char('x'))))
            return QString(decoded).replace(QChar(0xA0), QLatin1Char(' '));
    }
    return changesInLayout(innerHtml) ? SafeTextDocument::plainText(innerHtml) : innerHtml;
}

// An attribute value with its character references decoded.
QString decodedValue(const QString& value)
{
    bool ok = false;
    const QString decoded = SafeTextDocument::decodeReferences(value, &ok);
    if (ok)
        return decoded;
    QString escaped = value;
    escaped.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    return SafeTextDocument::plainText(escaped);
}

struct Anchor {
    int start = 0;  // of its "<a" in the markup
    CommentItem::Hyperlink link;
};

struct OpeningTag {
    int end = -1;  // just after its ">"; -1 when the text is no opening tag
    QString url;
    QString cssClass;
};

bool endsAttributeName(QChar c)
{
    return c.isSpace() || c == u'=' || c == u'>' || c == u'"' || c == u'\'' || c == u'/'
           || c == u'<';
}

class AnchorScanner
{
public:
    explicit AnchorScanner(const QString& html)
        : m_html(html),
          m_newline(html, QStringLiteral("\n")),
          m_doubleQuote(html, QStringLiteral("\"")),
          m_singleQuote(html, QStringLiteral("'")),
          m_close(html, QStringLiteral("</a>"))
    {
    }

    QHash<int, CommentItem::Hyperlink> scan()
    {
        QVector<Anchor> anchors;
        int position = 0;
        while (true) {
            const int start = m_html.indexOf(QLatin1String("<a"), position);
            if (start < 0)
                break;
            const OpeningTag tag = openingTag(start + 2);
            if (tag.end < 0) {
                position = start + 1;
                continue;
            }
            const int close = m_close.from(tag.end);
            if (close < 0)
                break;  // no later anchor can be closed either
            const int lineEnd = m_newline.from(tag.end);
            if (lineEnd >= 0 && lineEnd < close) {
                position = start + 1;
                continue;
            }
            Anchor anchor;
            anchor.start = start;
            anchor.link.url = decodedValue(tag.url);
            anchor.link.text = shownText(m_html.mid(tag.end, close - tag.end));
            anchor.link.hasClass = !tag.cssClass.isEmpty();
            anchors.append(anchor);
            position = close + 4;
        }

        const QVector<int> keys = shownTextLengths(anchors);
        QHash<int, CommentItem::Hyperlink> links;
        for (int i = 0; i < anchors.size(); ++i)
            links.insert(keys.at(i), anchors.at(i).link);
        return links;
    }

private:
    OpeningTag openingTag(int i)
    {
        OpeningTag tag;
        const int size = m_html.size();
        const int lineEnd = m_newline.from(i);
        while (i < size) {
            const QChar c = m_html.at(i);
            if (c == u'>') {
                tag.end = i + 1;
                return tag;
            }
            if (c != u' ')
                return tag;
            const int nameStart = ++i;
            while (i < size && !endsAttributeName(m_html.at(i)))
                ++i;
            if (i == nameStart)
                return tag;
            const QStringRef name = m_html.midRef(nameStart, i - nameStart);
            if (i < size && m_html.at(i) == u'=') {
                ++i;
                if (i >= size)
                    return tag;
                const QChar quote = m_html.at(i);
                if (quote != u'"' && quote != u'\'')
                    return tag;
                const int valueEnd = (quote == u'"' ? m_doubleQuote : m_singleQuote).from(i + 1);
                if (valueEnd < 0 || (lineEnd >= 0 && valueEnd > lineEnd))
                    return tag;
                const QString value = m_html.mid(i + 1, valueEnd - i - 1);
                if (name == QLatin1String("href"))
                    tag.url = value;
                else if (name == QLatin1String("class"))
                    tag.cssClass = value;
                i = valueEnd + 1;
            }
        }
        return tag;
    }

    // Each anchor's key: the length of the text the row shows before it.
    QVector<int> shownTextLengths(const QVector<Anchor>& anchors) const
    {
        QVector<int> keys;
        if (anchors.isEmpty())
            return keys;
        keys.reserve(anchors.size());
        qint64 laidOut = 0;
        for (const Anchor& anchor : anchors) {
            laidOut += anchor.start;
            if (laidOut > kExactBudget)
                break;
            keys.append(anchor.start == 0 ? 0 : SafeTextDocument::plainText(m_html.left(anchor.start)).size());
        }
        if (keys.size() == anchors.size())
            return keys;

        QString source = m_html;
        source.replace(QChar(kMarker), QChar(QChar::ReplacementCharacter));
        QString marked;
        marked.reserve(source.size() + anchors.size());
        int copied = 0;
        for (int i = keys.size(); i < anchors.size(); ++i) {
            marked += source.midRef(copied, anchors.at(i).start - copied);
            marked += QChar(kMarker);
            copied = anchors.at(i).start;
        }
        marked += source.midRef(copied);
        const QString shown = SafeTextDocument::plainText(marked);
        int markersSeen = 0;
        for (int i = 0; i < shown.size() && keys.size() < anchors.size(); ++i) {
            if (shown.at(i) == QChar(kMarker)) {
                keys.append(i - markersSeen);
                ++markersSeen;
            }
        }
        // A marker that vanished (its anchor sat inside an HTML comment or a style sheet) shifts the
        // later keys by one link and leaves the last ones the last key found: still a place from
        // which a text search reaches them.
        while (keys.size() < anchors.size())
            keys.append(keys.isEmpty() ? 0 : keys.last());
        return keys;
    }

    const QString& m_html;
    NextOccurrence m_newline;
    NextOccurrence m_doubleQuote;
    NextOccurrence m_singleQuote;
    NextOccurrence m_close;
};

} // namespace

void Globals::parseHyperlinks(const CommentItem& item)
{
    hyperlinks().insert(item.key(), AnchorScanner(item.html).scan());
}
