#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The ZIP archive of the program's logs that the settings page sends: the application log and
// its rotations, the updater's log and, when the user wrote one, the description of the problem.
//
// Only these files go in: nothing else of the folder (another program's logs, caches, the
// database) is ever packed. The description goes in from memory; no file of it is left behind.
// The updater's log is written by an outside program and may grow without bound: only its last
// 5 MiB are packed. Pure file work: safe on any thread, one archive per call.
class LogArchive
{
public:
    // Fixed: the names packed, in this order (the description after them).
    static QStringList logNames();
    static constexpr const char* kDescriptionName = "user-description.txt";
    static constexpr qint64 kUpdaterLogLimit = 5 * 1024 * 1024;

    // The archive of the logs in `folder`; `description` goes in when `withDescription`.
    // A missing log is skipped with a warning.
    static QByteArray build(const QString& folder, const QString& description, bool withDescription);

    // The bytes of a log as the viewer and the archive take them: the whole file, except the
    // last kUpdaterLogLimit bytes of the updater's log.
    static QByteArray readLog(const QString& path, bool* ok = nullptr);
};
