#include "widgets/DropMenu.h"

#include "core/Globals.h"
#include "shell/MainWindow.h"
#include "widgets/MouseEventFilter.h"
#include "widgets/PopupTranslucency.h"
#include "widgets/UiMetrics.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLayout>
#include <QVBoxLayout>

DropMenu::DropMenu(QWidget* parent)
    : QWidget(parent)
{
    setStyleSheet(QStringLiteral("background-color: rgba(255,255,255,1%);"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);

    for (const QEvent::Type type : {QEvent::MouseMove, QEvent::MouseButtonPress}) {
        auto* filter = new MouseEventFilter(this, type, [this](QMouseEvent*) {
            closeIfPointerOutside();
            return false;
        });
        qApp->installEventFilter(filter);
    }
}

void DropMenu::setAnchor(const QPoint& point)
{
    m_anchorPoint = QPoint(point.x() + width(), point.y() - height());
}

void DropMenu::setVisible(bool visible)
{
    if (visible)
        PopupTranslucency::beforeShow(this);
    QWidget::setVisible(visible);
}

void DropMenu::showEvent(QShowEvent* event)
{
    place();
    QWidget::showEvent(event);
    reshape();
}

void DropMenu::resizeEvent(QResizeEvent* event)
{
    place();
    QWidget::resizeEvent(event);
    reshape();
}

void DropMenu::reshape()
{
    // The white panel inside the shadow's margin.
    QWidget* content = layout() && layout()->count() > 0 ? layout()->itemAt(0)->widget() : nullptr;
    QWidget* panel = content ? content->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (panel)
        PopupTranslucency::shape(this, QRect(panel->mapTo(this, QPoint(0, 0)), panel->size()), UiMetrics::size(3));
}

void DropMenu::place()
{
    adjustSize();
    QRect rect = geometry();
    rect.moveTopRight(m_anchorPoint);
    setGeometry(rect);
}

void DropMenu::closeIfPointerOutside()
{
    if (!isVisible())
        return;
    const QPoint cursor = QCursor::pos();
    if (geometry().contains(cursor))
        return;
    if (QWidget* anchor = parentWidget()) {
        QPoint offset;
        if (MainWindow* window = Globals::instance().mainWindow())
            offset = window->geometry().topLeft();
        if (anchor->geometry().translated(offset).contains(cursor))
            return;
    }
    close();
}

DropMenu* createDropMenuWidget(const QString& objectName, QWidget* parent,
                               const QList<QWidget*>& buttons)
{
    auto* outerLayout = new QHBoxLayout();
    outerLayout->setSizeConstraint(QLayout::SetFixedSize);
    outerLayout->setAlignment(Qt::AlignRight);
    outerLayout->setSpacing(0);

    auto* content = new QWidget();
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setSpacing(0);

    auto* panel = new QWidget(parent);
    panel->setObjectName(objectName);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setSizeConstraint(QLayout::SetFixedSize);
    panelLayout->setSpacing(0);
    panelLayout->setContentsMargins(1, UiMetrics::size(6), 1, UiMetrics::size(6));

    auto* menu = new DropMenu(parent);
    menu->setLayout(outerLayout);
    outerLayout->addWidget(content);
    contentLayout->addWidget(panel);

    auto* shadow = new QGraphicsDropShadowEffect(menu);
    shadow->setBlurRadius(25);
    shadow->setColor(QColor(0, 0, 0, 60));
    shadow->setOffset(0, 8);
    menu->setGraphicsEffect(shadow);

    panel->setStyleSheet(
        QStringLiteral("#%2 {background-color: white; border-radius: %1px; border: 1px solid #d0d0d0;}")
            .arg(UiMetrics::size(3))
            .arg(objectName));

    for (QWidget* button : buttons)
        panelLayout->addWidget(button);
    menu->adjustSize();

    for (QWidget* button : buttons) {
        auto* checkBox = qobject_cast<QCheckBox*>(button);
        if (!checkBox)
            continue;
        const int target = menu->width() - UiMetrics::size(50);
        QString text = checkBox->text();
        const QFontMetrics metrics(checkBox->font());
        // A font whose space has no advance would never reach the target.
        int advance = metrics.horizontalAdvance(text);
        while (advance < target) {
            text += QLatin1Char(' ');
            const int grown = metrics.horizontalAdvance(text);
            if (grown <= advance)
                break;
            advance = grown;
        }
        checkBox->setText(text);
    }
    menu->adjustSize();
    return menu;
}

#include "moc_DropMenu.cpp"
