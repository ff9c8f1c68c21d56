#include "gallery/LocalVideoFiles.h"

#include <QDir>
#include <QVector>
#include <QStringList>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace {

// Qt's parser takes about a fifth of a millisecond a name, and a folder of hundreds held the
// window: two-digit fields that make a real local time are read directly, anything else still
// goes through the parser.
QDateTime readDate(const QString& text, const QString& format)
{
    const QVector<QStringRef> fields = text.splitRef(QLatin1Char(':'));
    bool digits = (fields.size() == 5 || fields.size() == 6) && fields.at(0).size() == 4;
    int values[6] = {0, 0, 0, 0, 0, 0};
    for (int i = 0; digits && i < fields.size(); ++i) {
        const QStringRef& field = fields.at(i);
        digits = i == 0 || field.size() == 2;
        for (const QChar c : field)
            digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        values[i] = field.toInt();
    }
    if (digits) {
        const QDate date(values[0], values[2], values[1]);
        const QTime time(values[3], values[4], values[5]);
        if (date.isValid() && time.isValid()) {
            const QDateTime read(date, time);
            if (read.isValid() && read.date() == date && read.time() == time)
                return read;
        }
    }
    return QDateTime::fromString(text, format);
}

} // namespace

namespace LocalVideoFiles {

QDateTime dateFromFileName(const QString& fileName, const QDateTime& now, bool* listed)
{
    // Fixed: the names the recorders write ("contiuous_" is spelled so on purpose).
    QString s = fileName;
    if (s.startsWith(QLatin1String("contiuous_")))
        s.remove(QStringLiteral("contiuous_"));
    s.remove(QStringLiteral("Tovi_"));
    s.remove(QStringLiteral(".mp4"));
    const QStringList parts = s.split(QLatin1Char('_'));
    *listed = parts.size() >= 2;
    if (!*listed)
        return {};

    const QString& day = parts.at(0);
    const QString& time = parts.at(1);
    QString text = QStringLiteral("%1:%2:%3:%4").arg(day.left(2), day.right(2), time.left(2), time.right(2));
    QString format = QStringLiteral("yyyy:dd:MM:hh:mm");
    if (parts.size() >= 3) {
        const QString& third = parts.at(2);
        text += QLatin1Char(':') + (third.size() > 1 ? third.right(2) : QLatin1Char('0') + third);
        format += QStringLiteral(":ss");
    }
    // The latest year that puts the recording no later than now; 29 February looks further
    // back for a leap year.
    const int thisYear = now.date().year();
    for (int year = thisYear; year >= thisYear - 8; --year) {
        const QDateTime date = readDate(QString::number(year) + QLatin1Char(':') + text, format);
        if (!date.isValid()) {
            if (year == thisYear && !QDateTime::fromString(QStringLiteral("2000:") + text, format).isValid())
                return {}; // no date in any year
            continue;
        }
        if (date <= now)
            return date;
    }
    return {};
}

QList<LocalVideo> list(const QString& folder, const QDateTime& now)
{
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return {};
    // Unsorted: the order comes from the names alone, and sorting by time reads every file's
    // times and converts each to local time.
    const QStringList names = dir.entryList({QStringLiteral("*.mp4")}, QDir::Files, QDir::NoSort);
    const QString prefix = dir.canonicalPath() + QLatin1Char('/');
    QList<LocalVideo> videos;
    for (const QString& name : names) {
        bool listed = false;
        const QDateTime date = dateFromFileName(name, now, &listed);
        if (listed)
            videos.append({date, prefix + name});
    }
    // Each date becomes an instant once: comparing local date-times converts both every time.
    std::vector<std::pair<qint64, int>> keys;
    keys.reserve(size_t(videos.size()));
    for (int i = 0; i < videos.size(); ++i) {
        const QDateTime& date = videos.at(i).date;
        keys.emplace_back(date.isValid() ? date.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min(), i);
    }
    std::stable_sort(keys.begin(), keys.end(), [&videos](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first < b.first;
        return videos.at(a.second).path < videos.at(b.second).path;
    });
    QList<LocalVideo> sorted;
    sorted.reserve(videos.size());
    for (const auto& key : keys)
        sorted.append(videos.at(key.second));
    return sorted;
}

} // namespace LocalVideoFiles
