#include "core/Settings.h"

#include "core/Globals.h"

#include <QDebug>
#include <QSettings>
#include <array>
#include <cstdlib>

namespace {
// Fixed: the interface scale choices offered by the settings window, in percent.
constexpr std::array<int, 5> kScaleChoices = {100, 110, 125, 150, 175};
}

Settings::Settings(QObject* parent)
    : QObject(parent)
{
    if (!Globals::instance().uninstall())
        load();
}

Settings::~Settings()
{
    if (!Globals::instance().uninstall())
        save();
}

int Settings::storedScaleFactor()
{
    QSettings settings;
    const int stored = settings.value(QStringLiteral("AppSettings/scaleFactor"), -1).toInt();
    if (stored >= 0)
        return stored;
    std::size_t i = 0;
    while (i + 1 < kScaleChoices.size()
           && std::abs(kScaleChoices[i + 1] - 100) < std::abs(kScaleChoices[i] - 100))
        ++i;
    const int value = kScaleChoices[i];
    qInfo() << "Calculating default default scale factor on first start" << value;
    settings.setValue(QStringLiteral("AppSettings/scaleFactor"), value);
    return value;
}

void Settings::setLaunchOnStartup(bool on) { m_launchOnStartup = on; }

void Settings::load()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("AppSettings"));
    m_launchOnStartup = settings.value(QStringLiteral("launchOnStartup"), false).toBool();
    m_launchToTray = settings.value(QStringLiteral("launchToTray"), false).toBool();
    settings.endGroup();
}

void Settings::save()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("AppSettings"));
    settings.setValue(QStringLiteral("launchOnStartup"), m_launchOnStartup);
    settings.setValue(QStringLiteral("launchToTray"), m_launchToTray);
    settings.endGroup();
    settings.sync();
}
