#pragma once

#include <QPoint>
#include <QString>

#include <initializer_list>

struct _XDisplay;

// Real synthetic input for the x11 suites: keys by evdev code and pointer actions, sent through
// XTEST on a display connection of the test's own, as a user's devices would.
class XTestInput
{
public:
    XTestInput();
    ~XTestInput();
    XTestInput(const XTestInput&) = delete;
    XTestInput& operator=(const XTestInput&) = delete;

    bool isOpen() const { return m_display != nullptr; }

    void key(int evdev, bool press);
    // Presses the keys in order and releases them in reverse order.
    void chord(std::initializer_list<int> evdevCodes);
    // Types printable ASCII text on the server's keyboard map, with Shift where a character
    // needs it. False when a character has no key.
    bool type(const QString& text);
    void moveTo(const QPoint& desktopPoint);
    void button(int xButton, bool press);
    void click(int xButton);
    // A left click as a user makes one: not so soon after an earlier click that the two make a
    // double click, and with a move on the way there (a press with the pointer already in place
    // may go unseen). Runs the event loop meanwhile.
    void clickAt(const QPoint& desktopPoint);
    // Waits until the server has taken everything sent so far.
    void sync();

private:
    _XDisplay* m_display = nullptr;
};

// Evdev codes the suites use.
namespace Evdev {
enum : int {
    Esc = 1, Key1 = 2, Key2 = 3, Backspace = 14, Tab = 15, Q = 16, W = 17, E = 18, R = 19, P = 25,
    Enter = 28, LeftCtrl = 29, A = 30, S = 31, D = 32, K = 37, L = 38, Grave = 41, LeftShift = 42,
    Z = 44, C = 46, V = 47, Comma = 51, Dot = 52, RightShift = 54, LeftAlt = 56, Space = 57, F5 = 63,
    KpEnter = 96, RightCtrl = 97, RightAlt = 100, Home = 102, Up = 103, Left = 105, Right = 106, Down = 108,
    Delete = 111,
    LeftMeta = 125,
};
}
