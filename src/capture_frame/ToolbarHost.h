#pragma once

// What the capture toolbars read of the overlay they float on, at the moment a button or a
// letter key acts. The overlay implements it; a toolbar finds it as its parent widget.
class ToolbarHost
{
public:
    virtual ~ToolbarHost() = default;
    virtual int hostFrameMode() const = 0;   // FrameMode
    virtual int hostDrawingMode() const = 0; // the canvas's drawing mode
    virtual bool hostHasSelectedObject() const = 0;
};
