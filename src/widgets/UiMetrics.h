#pragma once

// Interface sizes derived from the application font. GUI thread only.
class UiMetrics
{
public:
    static void init();
    static int basePixelSize;
};
