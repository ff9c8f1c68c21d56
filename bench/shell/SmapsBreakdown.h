#pragma once

// Resident memory of a process by mapping, for the memory benchmarks.

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPair>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <vector>

// Resident memory by mapping: each file's (or kind of anonymous memory's) Rss and Pss, the
// largest first.
inline void printSmaps(qint64 pid)
{
    QFile file(pid > 0 ? QStringLiteral("/proc/%1/smaps").arg(pid) : QStringLiteral("/proc/self/smaps"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    QHash<QString, QPair<double, double>> byName;
    QString current;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QByteArray line = raw.simplified();
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() >= 5 && parts.at(0).contains('-') && parts.at(1).size() == 4) {
            current = parts.size() >= 6 ? QString::fromUtf8(parts.at(5)) : QStringLiteral("[anonymous]");
            if (current.startsWith(QLatin1String("/SYSV")))
                current = QStringLiteral("[shared memory]");
            else if (current.startsWith(QLatin1Char('/')))
                current = QFileInfo(current).fileName();
        } else if (parts.size() >= 2 && parts.at(0) == "Rss:") {
            byName[current].first += parts.at(1).toDouble() / 1024;
        } else if (parts.size() >= 2 && parts.at(0) == "Pss:") {
            byName[current].second += parts.at(1).toDouble() / 1024;
        }
    }
    std::vector<std::pair<QString, QPair<double, double>>> rows;
    for (auto it = byName.cbegin(); it != byName.cend(); ++it)
        rows.emplace_back(it.key(), it.value());
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second.first > b.second.first; });
    double restRss = 0, restPss = 0;
    std::printf("    by mapping (RSS / PSS MB):");
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i < 14)
            std::printf("%s %s %.1f/%.1f", i % 4 == 0 ? "\n     " : ";", qPrintable(rows[i].first), rows[i].second.first,
                        rows[i].second.second);
        else
            restRss += rows[i].second.first, restPss += rows[i].second.second;
    }
    std::printf("\n     %zu other mappings %.1f/%.1f\n", rows.size() > 14 ? rows.size() - 14 : 0, restRss, restPss);
}

