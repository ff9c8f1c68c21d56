#pragma once

#include <QObject>

// The persisted user preferences ("AppSettings"). GUI thread only.
class Settings : public QObject
{
    Q_OBJECT
public:
    explicit Settings(QObject* parent = nullptr);
    ~Settings() override;

    // The interface scale in percent, read before any Settings object exists; writes the
    // first-start default.
    static int storedScaleFactor();

    bool launchOnStartup() const { return m_launchOnStartup; }
    void setLaunchOnStartup(bool on);
    bool launchToTray() const { return m_launchToTray; }

    void load();
    void save();

private:
    bool m_launchOnStartup = false;
    bool m_launchToTray = false;
};
