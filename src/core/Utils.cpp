#include "core/Utils.h"

#include "core/BidiRun.h"

#include <QColor>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QVector>

#include <algorithm>

namespace {
QString& apiUrlValue()
{
    static QString value = QStringLiteral("https://api.tovi.app/v2");
    return value;
}
QString& socketUrlValue()
{
    static QString value = QStringLiteral("wss://socket.tovi.app");
    return value;
}

constexpr QRegularExpression::PatternOptions kWordOptions =
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;

const QRegularExpression& nonWordRun()
{
    static const QRegularExpression re(QStringLiteral("\\W+"), kWordOptions);
    return re;
}

const QRegularExpression& wordBoundary()
{
    static const QRegularExpression re(QStringLiteral("\\b"), kWordOptions);
    return re;
}

// Tags (an unclosed one runs to the end) and character references of already escaped text.
const QRegularExpression& markup()
{
    static const QRegularExpression re(QStringLiteral(
        "<[^>]*+>?|&(?:#[0-9]++|#[xX][0-9A-Fa-f]++|[A-Za-z][A-Za-z0-9]*+);"));
    return re;
}

struct Span {
    int start;
    int end;
};

QVector<Span> markupSpans(const QString& html)
{
    QVector<Span> spans;
    QRegularExpressionMatchIterator it = markup().globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        spans.append({m.capturedStart(), m.capturedEnd()});
    }
    return spans;
}

// The markup span that overlaps [start, end), if any. Spans are sorted and disjoint.
const Span* overlappingMarkup(const QVector<Span>& spans, int start, int end)
{
    auto it = std::upper_bound(spans.begin(), spans.end(), start,
                               [](int position, const Span& span) { return position < span.end; });
    if (it != spans.end() && it->start < end)
        return &*it;
    return nullptr;
}

bool insideMarkup(const QVector<Span>& spans, const QRegularExpressionMatch& m, int group)
{
    return overlappingMarkup(spans, m.capturedStart(group), m.capturedEnd(group)) != nullptr;
}

// First match of `pattern` whose query words lie outside markup.
QRegularExpressionMatch firstMatchOutsideMarkup(const QRegularExpression& pattern,
                                                const QString& text, const QVector<Span>& spans)
{
    int offset = 0;
    while (offset <= text.size()) {
        QRegularExpressionMatch m = pattern.match(text, offset);
        if (!m.hasMatch())
            return m;
        bool clean = true;
        for (int group = 1; group <= pattern.captureCount(); ++group)
            clean = clean && !insideMarkup(spans, m, group);
        if (clean)
            return m;
        offset = m.capturedStart() + 1;
    }
    return QRegularExpressionMatch();
}

} // namespace

const QString kServerDateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString kFileTimeStampFormat = QStringLiteral("yyyy_MM_dd-HH_mm_ss");
const QString kDefaultLanguage = QStringLiteral("en-US");

QString apiUrl() { return apiUrlValue(); }
void setApiUrl(const QString& url) { apiUrlValue() = url; }
QString socketUrl() { return socketUrlValue(); }
void setSocketUrl(const QString& url) { socketUrlValue() = url; }

QString formatHms(unsigned int seconds)
{
    const QChar zero(u'0');
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, zero)
        .arg((seconds % 3600) / 60, 2, 10, zero)
        .arg(seconds % 60, 2, 10, zero);
}

QString formatShortDate(const QDateTime& date) { return formatShortDate(date, QDate::currentDate()); }

QString formatShortDate(const QDateTime& date, const QDate& today)
{
    QString format = QStringLiteral("d MMM");
    if (date.date().year() != today.year())
        format += QStringLiteral(" yyyy");
    return QLocale::c().toString(date.date(), format);
}

QString toIsoDateTime(const QDateTime& date)
{
    // The C locale keeps the digits ASCII whatever the user's locale.
    return QLocale::c().toString(date, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
}

QString oneLine(const QString& text, int maxChars)
{
    QString out;
    out.reserve(std::min(text.size(), maxChars + 8));
    BidiRun run;
    bool blank = false;
    int kept = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph || category == QChar::Separator_Space) {
            blank = !out.isEmpty();
            continue;
        }
        if (kept + (blank ? 1 : 0) >= maxChars) {
            if (!out.isEmpty() && out.at(out.size() - 1).isHighSurrogate())
                out.chop(1);
            out += QChar(0x2026);
            break;
        }
        if (blank) {
            out += QLatin1Char(' ');
            blank = false;
            ++kept;
        }
        run.take(c.unicode());
        out += c;
        ++kept;
    }
    run.close(out);
    return out;
}

QString capitalizeFirst(const QString& text)
{
    QString result = text;
    if (!result.isEmpty())
        result[0] = result.at(0).toUpper();
    return result;
}

QString highlightMatches(const QString& text, const QString& query, const QColor& colour,
                         int maxLength)
{
    const QStringList words = query.split(nonWordRun(), Qt::SkipEmptyParts);
    QStringList escapedWords;
    for (const QString& word : words)
        escapedWords.append(QRegularExpression::escape(word));
    const QString alternatives = escapedWords.join(QLatin1Char('|'));

    QString result = text;
    if (maxLength > 0 && maxLength < text.size()) {
        const QVector<Span> spans = markupSpans(text);
        int start = -1;
        int end = -1;
        if (!words.isEmpty()) {
            // Two query words with at most seven words between them mark the place to show.
            const QString pattern = words.size() == 1
                ? QStringLiteral("\\b(%1)\\b").arg(alternatives)
                : QStringLiteral("\\b(%1)(?:\\W+\\w+){0,7}\\W+(%1)\\b").arg(alternatives);
            const QRegularExpressionMatch m =
                firstMatchOutsideMarkup(QRegularExpression(pattern, kWordOptions), text, spans);
            if (m.hasMatch()) {
                start = m.capturedStart();
                end = m.capturedEnd();
            }
        }
        const int middle = (start + end) / 2;
        int from = std::max(0, middle - maxLength / 2 - 1);
        if (from + maxLength > text.size())
            from = text.size() - maxLength;
        if (from > 0) {
            const QRegularExpressionMatch boundary = wordBoundary().match(text, from);
            if (boundary.hasMatch())
                from = boundary.capturedStart();
        }
        int to = std::min<int>(text.size(), from + maxLength);
        // Never cut a tag or a character reference in two: a half "&amp;" would show as text.
        if (const Span* cut = overlappingMarkup(spans, from, from + 1); cut && cut->start < from)
            from = cut->end;
        if (const Span* cut = overlappingMarkup(spans, to - 1, to); cut && cut->end > to)
            to = cut->start;
        result = text.mid(from, std::max(0, to - from));
    }

    const QString open =
        QStringLiteral("<span style=\"background-color: %1\">").arg(colour.name(QColor::HexArgb));
    const QString close = QStringLiteral("</span>");
    QSet<QString> done;
    for (const QString& escaped : escapedWords) {
        // A repeated word would only wrap its matches twice.
        if (done.contains(escaped.toCaseFolded()))
            continue;
        done.insert(escaped.toCaseFolded());
        // Markup is found again for each word: the spans of earlier words are markup too.
        const QVector<Span> spans = markupSpans(result);
        const QRegularExpression pattern(QStringLiteral("\\b(%1)\\b").arg(escaped), kWordOptions);
        QString marked;
        int copied = 0;
        QRegularExpressionMatchIterator it = pattern.globalMatch(result);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            if (insideMarkup(spans, m, 0))
                continue;
            marked += result.midRef(copied, m.capturedStart() - copied);
            marked += open + m.capturedRef(1) + close;
            copied = m.capturedEnd();
        }
        if (copied == 0 && marked.isEmpty())
            continue;
        marked += result.midRef(copied);
        result = marked;
    }
    return result;
}

QDateTime parseServerDateTime(const QString& text)
{
    const int split = kServerDateTimeFormat.indexOf(QLatin1Char(' '));
    if (text.size() != kServerDateTimeFormat.size() || text.at(split) != QLatin1Char(' '))
        return {};
    const QDate date = QDate::fromString(text.left(split), kServerDateTimeFormat.left(split));
    const QTime time = QTime::fromString(text.mid(split + 1), kServerDateTimeFormat.mid(split + 1));
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}
