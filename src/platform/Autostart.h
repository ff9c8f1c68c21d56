#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// Launch on log-in: an XDG autostart entry that starts this program with "--autostart".
// GUI thread only.
class Autostart : public QObject
{
    Q_OBJECT
public:
    explicit Autostart(QObject* parent = nullptr);

    // Writes the entry for the running program when `on`, removes it otherwise. True when the
    // entry is then as asked (a missing entry is already removed); failures are logged.
    bool setAutostart(bool on);

    // "$XDG_CONFIG_HOME/autostart/tovi.desktop", or under "~/.config" when the variable is unset.
    static QString entryPath();
    // The entry's text for the program at `programPath`.
    static QByteArray entryText(const QString& programPath);
};
