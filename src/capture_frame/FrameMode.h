#pragma once

// The capture overlay's modes. Fixed numbers: the toolbars and the overlay's parts compare them,
// and 6 stays unused.
struct FrameMode {
    enum Value : int {
        WaitingForArea = 0, // up, no area chosen
        SelectingArea = 1,  // the area is being dragged out
        AreaSelected = 2,   // an area is chosen, no tool; set-up of a recording
        Recording = 3,      // a recording of the area runs
        Annotating = 4,     // the annotation tools act inside the area
        AdjustingArea = 5,  // Ctrl held with a tool: objects and the area's handles can be picked
        Closed = 7,
    };
};

// What an overlay produces. Fixed numbers.
struct CaptureKind {
    enum Value : int {
        ScreenshotCapture = 0,
        VideoCapture = 2,
    };
};
