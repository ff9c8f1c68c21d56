#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

class LocalService;
class QPoint;
class XTestInput;

// The real program in a suite's world, signed in to a LocalService as the demo user the way a
// user's first run leaves it: config.ini pointing at the service (and trusting its certificate),
// the token stored by the program's own sign-in tool, screenshots agreed to.
namespace shellprogram {

// Writes the configuration and signs in; false with `error` set when that failed.
bool prepare(LocalService& service, QString* error);
// Starts "tovi --main-process" plus `arguments`; `display` empty: the suite's display.
void start(QProcess& process, const QStringList& arguments = {}, const QString& display = QString());
// Runs the program to its end (a second instance, a --quit); its exit code, -1 when it hung.
int run(const QStringList& arguments, const QString& display = QString(), int timeoutMs = 20000);
// The process's signed-in window ("Tovi <version>. User: ..."), 0 until it is viewable.
unsigned long signedInWindow(qint64 pid, const QString& display = QString());
// Ends the process: asks it to quit through a second instance, then terminates it.
void stop(QProcess& process, const QString& display = QString());
// A left click at a point of the desktop, with the pointer moved there first.
void clickAt(XTestInput& input, const QPoint& point);
// The log the program writes (all of its runs in this world).
QString logText();

} // namespace shellprogram
