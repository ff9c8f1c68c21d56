#pragma once

// The operating-system side of permissions, privacy settings, idle-nap prevention and the numbering
// of screens for the screen-capture input. GUI thread only; nothing is locked.
//
// On X11 there are no per-application permissions: every kind the program asks about is granted.

// Permission kinds. Fixed: callers pass these numbers as they are.
enum PermissionKind : int {
    MicrophonePermission = 0,
    CameraPermission = 1,
    ScreenCapturePermission = 2,
    AccessibilityPermission = 3,
};

// Permission answers. Fixed: callers treat any answer of 2 or less as not granted.
enum PermissionAnswer : int {
    PermissionNotDetermined = 0,
    PermissionRestricted = 1,
    PermissionDenied = 2,
    PermissionGranted = 3,
};

// The answer for `kind`: granted for the four kinds above, 0 for any other kind.
int checkPermission(int kind, bool request);

// Makes checkPermission answer `answer` for `kind` in this process; a negative answer restores the
// system's own answer. Lets tests walk the refused-permission paths.
void setPermissionAnswerForTesting(int kind, int answer);

// Opens the privacy pane `name` of the system settings. There is none here: logs and returns false.
bool openPrivacySettings(const char* name);

// Keeps the process from being napped while the work timer runs. Calls nest and must be paired:
// the first disable begins the activity, the enable that brings the count from 1 to 0 ends it.
void disableAppNap();
void enableAppNap();
int appNapCounter();
bool appNapActivityHeld();

// The device numbers of the screens for the capture input: screens are numbered from `first` up
// to, not including, `end`. Either pointer may be null.
void screenCaptureDeviceRange(int* first, int* end);

// Whether the desktop shows translucent windows as such: on X11 only while a compositing manager
// runs; without one, the transparent pixels of a translucent window are drawn black.
bool hasTranslucentWindows();
