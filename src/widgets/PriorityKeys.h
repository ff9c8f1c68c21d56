#pragma once

#include <QString>

class QKeyEvent;

// The keys that set a ticket's priority level (1 to 8) on the discussion page and in its
// priority list: Alt and the level's digit, or Ctrl and the digit. A combination held as a
// global hotkey (by this program: the screenshot key is Alt+1 by default; or by another
// program) never reaches the window, so the key shown for a level is the first of the two that
// nothing holds, and none when both are held. Both choose the level wherever they arrive.
// GUI thread only.
class PriorityKeys
{
public:
    static constexpr int LevelCount = 8;

    // The level a key press chooses, 0 for none.
    static int level(const QKeyEvent* event);
    // The key that sets the level now, as "ALT+3" or "CTRL+1"; empty when none does. Asking may
    // take a round trip to the display server.
    static QString text(int level);
};
