#pragma once

#include <QObject>

class QEvent;

// Installed on the application object, it reports every mouse-button press anywhere in the
// program, so that a widget can react to clicks outside itself. It never consumes an event.
// GUI thread only.
class AppEventFilter : public QObject
{
    Q_OBJECT
public:
    explicit AppEventFilter(QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // Once per press: for the widget that gets it, not for the window it arrives through.
    void mousePressed(QObject* watched, QEvent* event);
    // Declared for the main window's repaint connection; nothing emits it.
    void desktopWidgetMetaCall();
};
