#include "platform/PlatformHelpers.h"

#include "platform/CompositingManager.h"

#include <QDebug>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>

namespace {

QHash<int, int>& permissionOverrides()
{
    static QHash<int, int> overrides;
    return overrides;
}

int g_appNapCounter = 0;
bool g_appNapActivity = false;

} // namespace

int checkPermission(int kind, bool request)
{
    Q_UNUSED(request)
    const auto overridden = permissionOverrides().constFind(kind);
    if (overridden != permissionOverrides().constEnd())
        return overridden.value();
    switch (kind) {
    case MicrophonePermission:
    case CameraPermission:
    case ScreenCapturePermission:
    case AccessibilityPermission:
        // X11 lets every client record, capture and listen; there is nothing to ask for.
        return PermissionGranted;
    default:
        return PermissionNotDetermined;
    }
}

void setPermissionAnswerForTesting(int kind, int answer)
{
    if (answer < 0)
        permissionOverrides().remove(kind);
    else
        permissionOverrides().insert(kind, answer);
}

bool openPrivacySettings(const char* name)
{
    qInfo() << "openPrivacySettings: this system has no privacy settings pane" << name;
    return false;
}

void disableAppNap()
{
    // Nothing naps an X11 client; the activity is only bookkept so the pairing stays as callers expect.
    if (g_appNapCounter == 0)
        g_appNapActivity = true;
    ++g_appNapCounter;
}

void enableAppNap()
{
    // An unpaired call drives the count below 0; a later disable then begins no activity until the
    // count is back at 0.
    if (g_appNapCounter-- == 1)
        g_appNapActivity = false;
}

int appNapCounter() { return g_appNapCounter; }

bool appNapActivityHeld() { return g_appNapActivity; }

void screenCaptureDeviceRange(int* first, int* end)
{
    // The x11grab input has no cameras before the screens: screen i of Qt's list is device i.
    const int screens = QGuiApplication::screens().size();
    if (first)
        *first = 0;
    if (end)
        *end = screens;
}

bool hasTranslucentWindows()
{
    return QGuiApplication::platformName() != QLatin1String("xcb") || compositingManagerRunning();
}
