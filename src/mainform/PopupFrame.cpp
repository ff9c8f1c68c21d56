#include "mainform/PopupFrame.h"

#include "widgets/UiMetrics.h"

PopupFrame::PopupFrame(const QString& objectName, QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
{
    setFrameStyle(QFrame::Box);
    setObjectName(objectName);
    setStyleSheet(QStringLiteral("#%1 {background-color: white;\n                        border-radius: "
                                 "%2px;\n                    border: 1px solid #dddddd;}")
                      .arg(objectName)
                      .arg(UiMetrics::size(3)));
}

#include "moc_PopupFrame.cpp"
