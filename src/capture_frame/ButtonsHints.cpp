#include "capture_frame/ButtonsHints.h"

#include "widgets/UiMetrics.h"

#include <algorithm>

ButtonsHints::ButtonsHints(QWidget* parent)
    : QLabel(parent)
{
    setText(QStringLiteral("Rectangle (Q)"));
    setStyleSheet(QStringLiteral("background-color: #dd000000; color: white; border-radius: %1px; "
                                 "padding-left: %2px; padding-right: %2px; padding-top: %3px; "
                                 "padding-bottom: %3px;")
                      .arg(UiMetrics::size(2))
                      .arg(UiMetrics::size(20))
                      .arg(UiMetrics::size(5)));
}

void ButtonsHints::setHintText(const QString& text)
{
    setText(text);
    adjustSize();
}

QPoint ButtonsHints::placement(const QRect& selection, const QSize& toolbar, const QSize& overlay,
                               const QSize& bubble)
{
    const int x = selection.left() - std::max(0, selection.left() + toolbar.width() - overlay.width() + 1);
    int y = 0;
    if (selection.bottom() + UiMetrics::size(40) < overlay.height() - 1)
        y = selection.bottom() + UiMetrics::size(15) + toolbar.height();
    else
        y = selection.bottom() - toolbar.height() - bubble.height() - UiMetrics::size(15);
    return QPoint(x, y);
}

#include "moc_ButtonsHints.cpp"
