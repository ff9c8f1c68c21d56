#include "comments/DiscussionBudget.h"

#include <QStringRef>

#include <algorithm>
#include <climits>

namespace {

// What a link of too long an address is written as: its text stays, as text.
const QString kPlainSpan = QStringLiteral("<span>");

bool isBlankChar(QChar c)
{
    return c == u' ' || c == u'\n' || c == u'\t' || c == u'\r' || c == u'\f';
}

// From Hebrew on, but for the general punctuation (spaces, dashes, the ellipsis and the breaks
// put into long words).
bool isWideChar(QChar c)
{
    const ushort u = c.unicode();
    return u >= 0x0590 && !(u >= 0x2000 && u <= 0x206F);
}

// Elements that begin or end a block: a run of text does not go on across them.
bool isBlockTag(const QStringRef& name)
{
    static const char* const blocks[] = {"br", "hr", "div", "p", "li", "ul", "ol", "dl", "dt", "dd", "pre",
                                         "blockquote", "center", "h1", "h2", "h3", "h4", "h5", "h6", "tr"};
    for (const char* block : blocks) {
        if (name.compare(QLatin1String(block), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The value of attribute `name` in the tag, as written; empty when it has none.
QStringRef attributeOf(const QStringRef& tag, const QString& name)
{
    const QString marker = QLatin1Char(' ') + name + QLatin1String("=\"");
    const int at = tag.indexOf(marker, 0, Qt::CaseInsensitive);
    if (at < 0)
        return QStringRef();
    const int start = at + marker.size();
    const int end = tag.indexOf(QLatin1Char('"'), start);
    return end < 0 ? QStringRef() : tag.mid(start, end - start);
}

// One token of markup: a tag, a character reference, one character (two for a surrogate pair).
struct Token {
    int length = 1;
    bool tag = false;
    bool closing = false;
    // A direction control or mark, as a character or a reference.
    bool direction = false;
    QStringRef name;
};

// The character a numeric reference names ("&#x202E;", "&#8238;"); 0 for any other.
uint referencedCode(const QString& markup, int at, int length)
{
    if (length < 4 || markup.at(at + 1) != u'#')
        return 0;
    const bool hex = markup.at(at + 2) == u'x' || markup.at(at + 2) == u'X';
    const QStringRef digits = markup.midRef(at + (hex ? 3 : 2), length - (hex ? 4 : 3));
    bool ok = false;
    const uint code = digits.toUInt(&ok, hex ? 16 : 10);
    return ok ? code : 0;
}

Token tokenAt(const QString& markup, int i)
{
    Token token;
    const QChar c = markup.at(i);
    const int n = markup.size();
    if (c == u'<') {
        const int end = markup.indexOf(QLatin1Char('>'), i + 1);
        if (end > i + 1) {
            token.tag = true;
            token.length = end - i + 1;
            int start = i + 1;
            token.closing = markup.at(start) == u'/';
            if (token.closing)
                ++start;
            int stop = start;
            while (stop < end && markup.at(stop).isLetterOrNumber())
                ++stop;
            token.name = markup.midRef(start, stop - start);
        }
        return token;
    }
    if (c == u'&') {
        const int end = markup.indexOf(QLatin1Char(';'), i + 1);
        if (end > i && end - i <= 12) {
            token.length = end - i + 1;
            token.direction = DiscussionBudget::isDirectionControl(referencedCode(markup, i, token.length));
        }
        return token;
    }
    if (c.isHighSurrogate() && i + 1 < n && markup.at(i + 1).isLowSurrogate())
        token.length = 2;
    else
        token.direction = DiscussionBudget::isDirectionControl(c.unicode());
    return token;
}

// What a token other than a tag costs.
int textCost(const Token& token, QChar first)
{
    if (token.direction)
        return DiscussionBudget::kDirectionCost;
    return isWideChar(first) ? DiscussionBudget::kWideCharCost : 1;
}

bool isPicture(const Token& token)
{
    return token.name.compare(QLatin1String("img"), Qt::CaseInsensitive) == 0;
}

bool isVoidTag(const Token& token, const QStringRef& text)
{
    return text.endsWith(QLatin1String("/>")) || token.name.compare(QLatin1String("br"), Qt::CaseInsensitive) == 0
           || token.name.compare(QLatin1String("hr"), Qt::CaseInsensitive) == 0
           || isPicture(token);
}

// What an opening tag other than a picture costs.
int tagCost(const Token& token)
{
    if (token.closing)
        return 0;
    const int read = token.length / 8;
    if (token.name.compare(QLatin1String("a"), Qt::CaseInsensitive) == 0)
        return DiscussionBudget::kLinkCost + read;
    return DiscussionBudget::kElementCost + read;
}

// What a token costs; `first`: its first character.
int weightOf(const Token& token, QChar first)
{
    if (!token.tag)
        return textCost(token, first);
    return !token.closing && isPicture(token) ? DiscussionBudget::kPictureCost : tagCost(token);
}

} // namespace

int DiscussionBudget::cost(const QString& markup)
{
    qint64 total = 0;
    const int n = markup.size();
    for (int i = 0; i < n;) {
        const Token token = tokenAt(markup, i);
        total += weightOf(token, markup.at(i));
        i += token.length;
    }
    return int(std::min<qint64>(total, INT_MAX));
}

bool DiscussionBudget::isDirectionControl(uint code)
{
    return code == 0x200E || code == 0x200F || code == 0x061C || (code >= 0x202A && code <= 0x202E)
           || (code >= 0x2066 && code <= 0x2069);
}

void DiscussionBudget::measure(const QString& markup, qint64& chars, qint64& cost, qint64 maxChars, qint64 maxCost)
{
    const int n = markup.size();
    for (int i = 0; i < n && chars <= maxChars && cost <= maxCost;) {
        const Token token = tokenAt(markup, i);
        cost += weightOf(token, markup.at(i));
        if (!token.tag)
            chars += token.length == 2 ? 2 : 1;
        else if (!token.closing && (isPicture(token) || isBlockTag(token.name)))
            ++chars;
        i += token.length;
    }
}

QVector<DiscussionBudget::Fitted> DiscussionBudget::split(const QString& markup, int pieceCost)
{
    QVector<Fitted> pieces;
    // The elements open at the token at hand: each one's name and its opening tag as written.
    struct Open {
        QStringRef name;
        QStringRef tag;
    };
    std::vector<Open> open;
    Fitted piece;
    // Tokens of the markup itself in the piece but for closing tags (not the tags reopened at its
    // start): a piece without any shows nothing.
    int own = 0;
    const auto reopen = [&] {
        piece = Fitted();
        own = 0;
        for (const Open& element : open) {
            piece.markup += element.tag;
            const Token token = tokenAt(element.tag.toString(), 0);
            piece.cost += tagCost(token);
        }
    };
    const auto close = [&] {
        for (auto it = open.rbegin(); it != open.rend(); ++it)
            piece.markup += QLatin1String("</") + it->name + QLatin1Char('>');
        pieces.append(piece);
    };
    // Near the bound a piece ends at the next blank or block boundary; at the bound, anywhere.
    const int soft = pieceCost - std::min(pieceCost / 8, 2048);
    reopen();
    const int n = markup.size();
    for (int i = 0; i < n;) {
        const Token token = tokenAt(markup, i);
        const QStringRef text = markup.midRef(i, token.length);
        const int weight = weightOf(token, markup.at(i));
        const bool boundary = token.tag ? isBlockTag(token.name) && !token.closing : isBlankChar(markup.at(i));
        const bool full = own > 0 && piece.cost + weight > pieceCost;
        const bool near = own > 0 && boundary && piece.cost >= soft;
        if (full || near) {
            piece.cut = true;
            close();
            reopen();
        }
        piece.markup += text;
        piece.cost += weight;
        if (!token.closing)
            ++own;
        if (token.tag && !token.closing && !isVoidTag(token, text)) {
            open.push_back({token.name, text});
        } else if (token.tag && token.closing) {
            for (auto it = open.rbegin(); it != open.rend(); ++it) {
                if (it->name.compare(token.name, Qt::CaseInsensitive) == 0) {
                    open.erase(std::prev(it.base()), open.end());
                    break;
                }
            }
        }
        i += token.length;
    }
    // A last piece of closing tags alone is no piece: the one before closed what was open.
    if (pieces.isEmpty() || own > 0)
        pieces.append(piece);
    pieces.last().cut = false;
    return pieces;
}

DiscussionBudget::Fitted DiscussionBudget::fit(const QString& markup, int maxCost,
                                               const std::function<bool(const QString&)>& showPicture)
{
    Fitted fitted;
    QString& out = fitted.markup;
    out.reserve(std::min(markup.size(), maxCost < INT_MAX / 2 ? 2 * maxCost + 64 : markup.size()) + 64);
    const int n = markup.size();
    int run = 0;
    // Markup is copied in stretches, from `copied` up to the token at hand.
    int copied = 0;
    const auto flush = [&](int upTo) {
        out += markup.midRef(copied, upTo - copied);
        copied = upTo;
    };
    // Where the last blank ended, in the output and in cost: a cut near it goes back to it.
    int blankOut = -1;
    int blankCost = 0;
    int i = 0;
    while (i < n) {
        const Token token = tokenAt(markup, i);
        const QStringRef text = markup.midRef(i, token.length);
        int weight = 0;
        bool breakBefore = false;
        bool plainSpan = false;
        const bool blank = !token.tag && isBlankChar(markup.at(i));
        if (token.tag) {
            const bool picture = !token.closing && isPicture(token);
            if (picture) {
                const QStringRef src = attributeOf(text, QStringLiteral("src"));
                if (src.size() > kMaxAddressLength || (showPicture && !showPicture(src.toString()))) {
                    ++fitted.droppedPictures;
                    flush(i);
                    i += token.length;
                    copied = i;
                    continue;
                }
                weight = kPictureCost;
                // Pictures side by side wrap only where the layout may break.
                breakBefore = run >= kMaxRunLength;
                ++run;
            } else {
                if (isBlockTag(token.name))
                    run = 0;
                plainSpan = !token.closing && token.name.compare(QLatin1String("a"), Qt::CaseInsensitive) == 0
                            && attributeOf(text, QStringLiteral("href")).size() > kMaxAddressLength;
                weight = plainSpan ? kElementCost : tagCost(token);
            }
        } else {
            weight = textCost(token, markup.at(i));
            if (blank) {
                run = 0;
            } else {
                breakBefore = run >= kMaxRunLength;
                ++run;
            }
        }
        // One unit kept for the ellipsis a cut ends with.
        if (qint64(fitted.cost) + weight + (breakBefore ? 1 : 0) + 1 > maxCost) {
            fitted.cut = true;
            break;
        }
        if (breakBefore) {
            flush(i);
            out += QChar(0x200B);
            fitted.cost += 1;
            run = 1;
        }
        if (plainSpan) {
            flush(i);
            out += kPlainSpan;
            copied = i + token.length;
        }
        fitted.cost += weight;
        i += token.length;
        if (blank) {
            blankOut = out.size() + (i - copied);
            blankCost = fitted.cost;
        }
    }
    flush(i);
    if (fitted.cut) {
        // At a word's end when one is near.
        if (blankOut > 0 && out.size() - blankOut < 256) {
            out.truncate(blankOut);
            fitted.cost = blankCost;
        }
        out += QChar(0x2026);
        fitted.cost += 1;
    }
    return fitted;
}

int DiscussionBudget::estimateHeight(const QString& markup, int width, int lineHeight, int averageCharWidth)
{
    const qint64 room = std::max(1, width);
    qint64 lines = 0;
    qint64 extra = 0;
    qint64 blockWidth = 0;
    bool blockOpen = false;
    const auto endBlock = [&] {
        if (blockOpen || blockWidth > 0)
            lines += std::max<qint64>(1, (blockWidth + room - 1) / room);
        blockWidth = 0;
        blockOpen = false;
    };
    const int n = markup.size();
    for (int i = 0; i < n;) {
        const Token token = tokenAt(markup, i);
        if (token.tag) {
            if (isBlockTag(token.name)) {
                const bool lineBreak = token.name.compare(QLatin1String("br"), Qt::CaseInsensitive) == 0;
                if (lineBreak)
                    blockOpen = true;
                endBlock();
            } else if (!token.closing && isPicture(token)) {
                const QStringRef tag = markup.midRef(i, token.length);
                const int side = attributeOf(tag, QStringLiteral("height")).toInt();
                extra += std::max(0, std::min(side, 4096) - lineHeight);
                blockWidth += std::min(attributeOf(tag, QStringLiteral("width")).toInt(), width);
            }
        } else {
            blockWidth += isWideChar(markup.at(i)) || token.direction ? 2 * averageCharWidth : averageCharWidth;
        }
        i += token.length;
    }
    endBlock();
    return int(std::min<qint64>(std::max<qint64>(1, lines) * lineHeight + extra, INT_MAX / 2));
}
