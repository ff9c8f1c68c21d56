#include "gallery/LocalVideoFiles.h"

#include <QDir>
#include <QStringList>

#include <algorithm>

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
        const QDateTime date = QDateTime::fromString(QString::number(year) + QLatin1Char(':') + text, format);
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
    const QStringList names =
        dir.entryList({QStringLiteral("*.mp4")}, QDir::Files, QDir::Time);
    const QString prefix = dir.canonicalPath() + QLatin1Char('/');
    QList<LocalVideo> videos;
    for (const QString& name : names) {
        bool listed = false;
        const QDateTime date = dateFromFileName(name, now, &listed);
        if (listed)
            videos.append({date, prefix + name});
    }
    std::stable_sort(videos.begin(), videos.end(), [](const LocalVideo& a, const LocalVideo& b) {
        if (a.date.isValid() != b.date.isValid())
            return !a.date.isValid();
        if (a.date != b.date)
            return a.date < b.date;
        return a.path < b.path;
    });
    return videos;
}

} // namespace LocalVideoFiles
