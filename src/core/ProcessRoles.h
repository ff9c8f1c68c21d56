#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>

class QLockFile;
class SingleApplication;

// The two roles of the one executable: a launcher that starts the main process and passes its
// console through, and the main process itself.

// Fixed: option names and instance messages, shared with older and newer versions.
namespace AppOptionNames {
extern const QString autostart;
extern const QString quit;
extern const QString uninstall;
extern const QString raise;
extern const QString keylogger;
extern const QString mainProcess;
extern const QString verboseMouseTracking;
extern const QString startHidden;
}

bool isMainProcessRole(int argc, char** argv);
const QList<QRegularExpression>& childOutputFilters();
QString filterChildOutput(const QString& text);
QStringList launcherChildArguments(const QStringList& launcherArguments);
int fontDpiForScale(int scalePercent);

int runLauncher(int argc, char** argv);
// The launcher's work: runs the child to its end, its output chunks filtered to `out` and `err`,
// and SIGTERM, SIGHUP and SIGINT passed on to it as they come.
// 0 when the child ran (whatever its own code), 1 when it could not be started.
int runLauncherChild(const QString& program, const QStringList& arguments, FILE* out, FILE* err);
int runMainProcess(int argc, char** argv);
int runApplication(SingleApplication& app, bool tookOver = false);
void removeAppData();

// Orders a restarting process's write of the restart flag and its successor's read and clear. A
// lock file in the user's runtime folder, so no other user's or session's program can hold it, and
// one left by a process that died is taken over. Waits a while for a live holder, then gives up:
// null then, and the caller goes on without it.
QString restartLockPath();
std::unique_ptr<QLockFile> acquireRestartLock();
// Held by the running program from before its application runs until its runtime database is
// closed, so that a restarted or updated program starts once the one it replaces has ended. A
// lock file like the restart lock, waited for as long as a restart's hand-over.
QString updaterLockPath();
std::unique_ptr<QLockFile> acquireUpdaterLock();

// QSettings writes under a lock file beside the settings file, and a lock it cannot read (empty
// or cut short: its writer was killed in the middle of a write) it waits for until that is 30 s
// old: every settings write of a start waited that long. What no live process holds there is
// removed, and the log says what was removed or that a live holder is waited for. Every program
// that writes the settings calls it before its first write.
void clearUnheldSettingsLock();

// Registers the embedded resources; the library is static, so nothing does it by itself.
void initResources();
