#include "core/AppEventFilter.h"

#include <QEvent>

AppEventFilter::AppEventFilter(QObject* parent)
    : QObject(parent)
{
}

bool AppEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    // Every event of the program passes here: the type test comes first and ends it for all
    // others. A press reaches the widget window first and then the widget under the pointer;
    // reporting the widget's alone gives one report per press.
    if (event->type() == QEvent::MouseButtonPress && !watched->inherits("QWidgetWindow"))
        emit mousePressed(watched, event);
    return false;
}

#include "moc_AppEventFilter.cpp"
