#pragma once

#include <QString>

class QTimer;

// State the capture overlay's files share; process-wide, as it outlives any one overlay.

// The application that was in front before the overlay came up, and the one before the last poll
// during a recording.
extern QString g_previousFrontmostApp;
extern QString g_earlierFrontmostApp;

// Asks for the frontmost application while a recording runs, so the one the user left for the
// overlay to stop the recording can be brought back.
QTimer* captureFrontmostPollTimer();
