#include "timetracking/MinimalBarWindow.h"

#include "core/Utils.h"
#include "widgets/ClickableLabel.h"
#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"
#include "widgets/VerticalLabel.h"

#include <QBoxLayout>
#include <QDebug>
#include <QFontInfo>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QSettings>
#include <QStyleOption>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Fixed: settings group and keys of the bar's place; changing them loses users' positions.
const QString kSettingsGroup = QStringLiteral("MinimalBarWindow");
const QString kPositionKey = QStringLiteral("position");
const QString kOrientationKey = QStringLiteral("orientation");

QPoint defaultPosition() { return QPoint(UiMetrics::size(100), UiMetrics::size(100)); }

// Squared distance from a point to a rectangle (0 inside).
qint64 distanceSquared(const QRect& rect, const QPoint& point)
{
    const qint64 dx = point.x() < rect.left() ? rect.left() - point.x()
                      : point.x() > rect.right() ? point.x() - rect.right() : 0;
    const qint64 dy = point.y() < rect.top() ? rect.top() - point.y()
                      : point.y() > rect.bottom() ? point.y() - rect.bottom() : 0;
    return dx * dx + dy * dy;
}

} // namespace

MinimalBarWindow::MinimalBarWindow(QWidget* parent, Qt::WindowFlags)
    : QWidget(parent)
{
    m_startStopButton = new ClickableLabel(this);
    m_startStopButton->setObjectName(QStringLiteral("startStopButton"));
    m_taskLabel = new VerticalLabel(this);
    m_taskLabel->setObjectName(QStringLiteral("taskLabel"));
    m_timeLabel = new VerticalLabel(this);
    m_timeLabel->setObjectName(QStringLiteral("timeLabel"));

    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_MacAlwaysShowToolWindow);
    setAttribute(Qt::WA_ShowWithoutActivating);

    loadSettings();

    setStyleSheet(QStringLiteral("background-color: %1;\ncolor: white;")
                      .arg(UiPalette::minimalBarColor.name(QColor::HexArgb)));

    buildLayout();

    QFont barFont = font();
    const int pixelSize = barFont.pixelSize() > 0 ? barFont.pixelSize() : QFontInfo(barFont).pixelSize();
    barFont.setPixelSize(std::max(1, int(std::lround(0.8 * pixelSize))));
    m_taskLabel->setFont(barFont);
    m_timeLabel->setFont(barFont);
    m_taskLabel->setTextFormat(Qt::PlainText);
    // A long ticket name ends in an ellipsis instead of being cut off by the bar's edge.
    m_taskLabel->setElideMode(Qt::ElideRight);
    m_timeLabel->setTextFormat(Qt::PlainText);

    m_startStopButton->setBackgroundColor(UiPalette::minimalBarColor);
    m_startStopButton->setHoverBackgroundColor(UiPalette::minimalBarColor);
    connect(m_startStopButton, &ClickableLabel::clicked, this, &MinimalBarWindow::startStopClicked);

    onTimerStopped();
    updateTaskLabel();

    m_screensChangedTimer = new QTimer(this);
    m_screensChangedTimer->setSingleShot(true);
    m_screensChangedTimer->setInterval(0);
    connect(m_screensChangedTimer, &QTimer::timeout, this, &MinimalBarWindow::keepOnScreen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watchScreen(screen);
        scheduleKeepOnScreen();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &MinimalBarWindow::scheduleKeepOnScreen);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this,
            &MinimalBarWindow::scheduleKeepOnScreen);
    for (QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);

    keepOnScreen();
}

MinimalBarWindow::~MinimalBarWindow()
{
    QSettings settings;
    settings.beginGroup(kSettingsGroup);
    settings.setValue(kPositionKey, pos());
    settings.setValue(kOrientationKey, m_orientation);
}

void MinimalBarWindow::loadSettings()
{
    QSettings settings;
    settings.beginGroup(kSettingsGroup);

    QPoint position = defaultPosition();
    const QVariant storedPosition = settings.value(kPositionKey);
    if (storedPosition.isValid()) {
        if (storedPosition.userType() != QMetaType::QPoint) {
            qWarning().noquote() << "MinimalBarWindow::loadSettings unreadable position"
                                 << storedPosition.toString() << "- using the default";
        } else if (!QGuiApplication::screenAt(storedPosition.toPoint())) {
            qInfo() << "MinimalBarWindow::loadSettings position" << storedPosition.toPoint()
                    << "is on no screen - using the default";
        } else {
            position = storedPosition.toPoint();
        }
    }
    move(position);

    // An unknown value would leave the bar vertical for good (dragging only turns 1 and 2).
    bool ok = false;
    const int orientation = settings.value(kOrientationKey, int(Qt::Horizontal)).toInt(&ok);
    if (ok && (orientation == Qt::Horizontal || orientation == Qt::Vertical)) {
        m_orientation = orientation;
    } else {
        qWarning().noquote() << "MinimalBarWindow::loadSettings unknown orientation"
                             << settings.value(kOrientationKey).toString() << "- using horizontal";
        m_orientation = Qt::Horizontal;
    }
}

void MinimalBarWindow::buildLayout()
{
    delete m_layout;
    const bool horizontal = m_orientation == Qt::Horizontal;
    const auto& metrics = UiMetrics::minimalBar;
    m_layout = new QBoxLayout(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, this);
    if (horizontal) {
        m_layout->setContentsMargins(metrics.s8, metrics.s4, metrics.s8, metrics.s4);
        setFixedSize(metrics.s330, metrics.s25);
    } else {
        m_layout->setContentsMargins(metrics.s4, metrics.s8, metrics.s4, metrics.s8);
        setFixedSize(metrics.s25, metrics.s330);
    }
    const auto textOrientation = horizontal ? Qt::Horizontal : Qt::Vertical;
    m_taskLabel->setOrientation(textOrientation);
    m_timeLabel->setOrientation(textOrientation);
    m_layout->setSpacing(metrics.s4);
    m_layout->addWidget(m_startStopButton, 0);
    m_layout->addWidget(m_taskLabel, 1);
    m_layout->addWidget(m_timeLabel, 0);
    m_taskLabel->updateGeometry();
    m_timeLabel->updateGeometry();
    m_layout->activate();
    update();
}

void MinimalBarWindow::onTimerStarted()
{
    m_startStopButton->setScaledPixmaps(QPixmap(QStringLiteral(":/assets/images/stop_button.png")),
                                        UiMetrics::minimalBarIconSize,
                                        QPixmap(QStringLiteral(":/assets/images/stop_button_hover.png")));
}

void MinimalBarWindow::onTimerStopped()
{
    m_startStopButton->setScaledPixmaps(QPixmap(QStringLiteral(":/assets/images/start_button.png")),
                                        UiMetrics::minimalBarIconSize,
                                        QPixmap(QStringLiteral(":/assets/images/start_button_hover.png")));
}

void MinimalBarWindow::setSpentTime(int seconds)
{
    m_timeLabel->setText(seconds < 0 ? QString() : formatHms(unsigned(seconds)));
}

void MinimalBarWindow::setTaskText(const QString& ticketNum, const QString& note)
{
    m_ticketNum = ticketNum;
    m_note = note;
    updateTaskLabel();
}

void MinimalBarWindow::updateTaskLabel()
{
    const QString text = m_ticketNum + m_note;
    m_taskLabel->setText(text);
    m_taskLabel->setToolTip(text);
    m_startStopButton->setEnabled(!text.isEmpty());
}

void MinimalBarWindow::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void MinimalBarWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    m_dragOffset = event->pos();
    event->accept();
}

void MinimalBarWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed)
        return;
    if (!m_moved) {
        m_moved = true;
        setCursor(Qt::ClosedHandCursor);
    }
    moveFloatingWindow(event->globalPos());
    event->accept();
}

void MinimalBarWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (!m_moved)
        emit raiseMainWindow();
    setCursor(Qt::ArrowCursor);
    m_pressed = false;
    m_moved = false;
    event->accept();
}

void MinimalBarWindow::moveFloatingWindow(QPoint g)
{
    const QRect bar = geometry();
    int w = bar.right() - bar.left();
    int h = bar.bottom() - bar.top();

    if (QScreen* screen = QGuiApplication::screenAt(QPoint((bar.left() + bar.right()) / 2,
                                                          (bar.top() + bar.bottom()) / 2)))
        m_screen = screen;
    else if (!m_screen)
        m_screen = QGuiApplication::screens().value(0);
    if (!m_screen)
        return;
    const QRect A = m_screen->availableGeometry();
    const QRect V = m_screen->availableVirtualGeometry();
    const int turnMargin = UiMetrics::minimalBar.s45;

    int nx = g.x() - m_dragOffset.x();
    int ny = g.y() - m_dragOffset.y();
    const int nr = nx + w;
    const int nb = ny + h;

    int turnTo = 0;
    if (m_orientation == Qt::Horizontal) {
        const bool acrossLeft = nx < A.left() && A.left() < nr;
        const bool acrossRight = nx < A.right() && A.right() < nr;
        // Near a corner the bar would turn into the top or bottom edge; it stays as it is there.
        if ((acrossLeft || acrossRight) && ny - turnMargin > A.top() && nb + turnMargin < A.bottom())
            turnTo = Qt::Vertical;
    } else if (m_orientation == Qt::Vertical) {
        // The bar as it would lie turned horizontal under the pointer.
        const int left = g.x() - m_dragOffset.y();
        const int right = left + h;
        if (A.left() < left && right < A.right())
            turnTo = Qt::Horizontal;
    }
    if (turnTo) {
        m_orientation = turnTo;
        buildLayout();
        // The grab point stays under the pointer on the turned bar.
        m_dragOffset = QPoint(m_dragOffset.y(), m_dragOffset.x());
        nx = g.x() - m_dragOffset.x();
        ny = g.y() - m_dragOffset.y();
        // The turned bar is kept inside and snapped with its new size, or it could hang off the
        // screen until the next move.
        w = width() - 1;
        h = height() - 1;
    }

    int left = std::max(nx, V.left());
    int right = left + w;
    if (right > V.right()) {
        left -= right - V.right();
        right = V.right();
    }
    int top = std::max(ny, V.top());
    int bottom = top + h;
    if (bottom > V.bottom()) {
        top -= bottom - V.bottom();
        bottom = V.bottom();
    }

    const int snap = UiMetrics::minimalBar.s22;
    if (std::abs(left - A.left()) < snap) {
        right += A.left() - left;
        left = A.left();
    }
    if (std::abs(right - A.right()) < snap)
        left += A.right() - right;
    if (std::abs(top - A.top()) < snap) {
        bottom += A.top() - top;
        top = A.top();
    }
    if (std::abs(bottom - A.bottom()) < snap)
        top += A.bottom() - bottom;

    move(left, top);
}

void MinimalBarWindow::watchScreen(QScreen* screen)
{
    connect(screen, &QScreen::geometryChanged, this, &MinimalBarWindow::scheduleKeepOnScreen);
    connect(screen, &QScreen::availableGeometryChanged, this, &MinimalBarWindow::scheduleKeepOnScreen);
}

void MinimalBarWindow::scheduleKeepOnScreen()
{
    // Qt is still sorting its screen list while these signals run; look once it is done.
    m_screensChangedTimer->start();
}

void MinimalBarWindow::keepOnScreen()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    QRegion visible;
    for (QScreen* screen : screens)
        visible += screen->availableGeometry();
    if (visible.isEmpty())
        return;
    const QRect bar = geometry();
    if ((QRegion(bar) - visible).isEmpty())
        return;

    const QPoint centre = bar.center();
    QScreen* target = QGuiApplication::screenAt(centre);
    if (!target) {
        qint64 best = -1;
        for (QScreen* screen : screens) {
            const qint64 distance = distanceSquared(screen->availableGeometry(), centre);
            if (best < 0 || distance < best) {
                best = distance;
                target = screen;
            }
        }
    }
    const QRect area = target->availableGeometry();
    const int x = std::max(area.left(), std::min(bar.left(), area.right() + 1 - bar.width()));
    const int y = std::max(area.top(), std::min(bar.top(), area.bottom() + 1 - bar.height()));
    if (QPoint(x, y) == bar.topLeft())
        return;
    qInfo() << "MinimalBarWindow::keepOnScreen moved from" << bar.topLeft() << "to" << QPoint(x, y);
    m_screen = target;
    move(x, y);
}

#include "moc_MinimalBarWindow.cpp"
