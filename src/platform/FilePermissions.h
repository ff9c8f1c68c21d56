#pragma once

#include <QString>

// What the program keeps for itself (settings, databases, logs, the token) belongs to the user
// alone: its folders 0700, its files 0600, set on each one explicitly. The process umask stays
// the user's, so files the user asks for (saved screenshots, recordings) and what child processes
// write get the user's normal permissions.

// Makes the folder (and missing parents) and gives the folder itself 0700; false when it does
// not exist afterwards.
bool makePrivateFolder(const QString& path);
// Gives an existing file 0600; false when that failed.
bool makePrivateFile(const QString& path);
