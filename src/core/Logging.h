#pragma once

#include <QString>
#include <QtGlobal>
#include <string>

// One rotating log file ("logs.txt", 5 MiB x 3) in the application-data folder, fed by Qt's
// message functions. Secrets (tokens, passwords, share hashes) are masked on the way in, whatever
// the caller wrote. Thread-safe: the sink is the locking variant, so messages from the input
// hook and the recorders' threads never interleave.
void initLogs();
void qtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);
std::string toStdString(const QString& text);

// Fixed: the settings window zips these files for sending.
QString logFilePath();
