// The capture overlay's widgets over the frozen screen and where they go: the right-click tool
// menu, the controls with Cancel and the stop button, the strip of recent screenshots with the
// strip that opens it, both toolbars beside the selection, and what the toolbars' choices do.
#include "capture_frame/CaptureFrame.h"

#include "capture_frame/ButtonsHints.h"
#include "capture_frame/CacheManager.h"
#include "capture_frame/InputFrameSizeLocker.h"
#include "capture_frame/RecordsButtonMenu.h"
#include "capture_frame/StartRecordButton.h"
#include "capture_frame/ScreenButton.h"
#include "capture_frame/ScreenshotsButtonMenu.h"
#include "core/Globals.h"
#include "core/ScreenUtils.h"
#include "core/Settings.h"
#include "gallery/ScreenshotsView.h"
#include "recording/VideoRecIndicatorLabel.h"
#include "widgets/AnimatedLabel.h"
#include "widgets/GlobalHotKey.h"
#include "widgets/StyledWidget.h"
#include "widgets/StyledWidget2.h"
#include "widgets/UiMetrics.h"

#include <QCursor>
#include <QDebug>
#include <QEvent>
#include <QGuiApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace {

// Fixed: the style sheets of the controls (the object names are their selectors).
const QString kControlsStyle = QStringLiteral("#controlsWidget { background-color: rgba(0,0,0,0.01); }");
const QString kOpaqueControlsStyle = QStringLiteral("#controlsWidget { background-color: #4a4a4a; }");
const QString kRecordButtonStyle = QStringLiteral(
    "#recordButton       { background-color: %2; border-radius: %1px }"
    "#recordButton:hover { background-color: #222222; border-radius: %1px }");
const QString kRecordButtonHoverStyle = QStringLiteral("#recordButton { background-color: #222222; border-radius: %1px }");

// The toolbar letter of each tool and the drawing mode it picks.
int drawingModeOfKey(QChar key)
{
    switch (key.toLatin1()) {
    case 'Q': return 1;
    case 'W': return 2;
    case 'E': return 4;
    case 'A': return 3;
    case 'S': return 6;
    case 'D': return 5;
    default: return -1;
    }
}

// A menu icon: a glyph of the icon font (or a character of `family`) in black on transparent.
QIcon glyphIcon(QChar glyph, const QString& family = QStringLiteral("Fontello"))
{
    const int side = UiMetrics::size(24);
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(family);
    font.setPixelSize(qRound(side * 0.75));
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QString(glyph));
    return QIcon(pixmap);
}

CacheManager* cache() { return Globals::instance().cacheManager(); }

} // namespace

void CaptureFrame::createControls()
{
    buildToolMenu();

    m_controlsWidget = new StyledWidget(this);
    m_controlsWidget->setObjectName(QStringLiteral("controlsWidget"));
    m_controlsWidget->setStyleSheet(kControlsStyle);
    m_controlsWidget->setCursor(Qt::ArrowCursor);
    const int s10 = UiMetrics::size(10);
    m_controlsWidget->setContentsMargins(s10, s10, s10, s10);
    m_controlsWidget->setMouseTracking(true);
    m_controlsLayout = new QHBoxLayout(m_controlsWidget);
    m_controlsLayout->setSpacing(UiMetrics::size(14));
    const int s2 = UiMetrics::size(2);
    m_controlsLayout->setContentsMargins(s2, s2, s2, s2);

    m_cancelButton = new QPushButton(tr("Cancel"), m_controlsWidget);
    m_cancelButton->setCursor(Qt::PointingHandCursor);
    m_cancelButton->setFocusPolicy(Qt::NoFocus);
    // At least size(40), and as wide as its text needs: a fixed 40 cut a longer label (and the
    // program's button padding) down to its middle letters.
    m_cancelButton->setMinimumWidth(UiMetrics::size(40));
    m_cancelButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    connect(m_cancelButton, &QPushButton::clicked, this, &CaptureFrame::onCancel);

    m_recordButton = new StyledWidget(m_controlsWidget);
    m_recordButton->setObjectName(QStringLiteral("recordButton"));
    m_recordButton->setContentsMargins(s10, 0, s10, 0);
    setRecordButtonStyle(QStringLiteral("rgba(0,0,0,1)"));
    auto* recordLayout = new QHBoxLayout(m_recordButton);
    recordLayout->setContentsMargins(0, 0, 0, 0);
    m_recIndicator = new VideoRecIndicatorLabel(UiMetrics::size(15), m_recordButton);
    auto* stopLabel = new QLabel(tr("STOP"), m_recordButton);
    stopLabel->setStyleSheet(QStringLiteral("color: white; font-weight: bold"));
    recordLayout->addWidget(m_recIndicator);
    recordLayout->addWidget(stopLabel);
    m_controlsLayout->addWidget(m_cancelButton);
    m_controlsLayout->addWidget(m_recordButton);

    m_screenshotsGallery = new StyledWidget(this);
    m_screenshotsGallery->setObjectName(QStringLiteral("screenshotsGallery"));
    m_screenshotsGallery->setStyleSheet(QStringLiteral("#screenshotsGallery { background-color: rgba(0,0,0,0.01); }"));
    m_screenshotsGallery->setCursor(Qt::ArrowCursor);
    m_screenshotsGallery->setContentsMargins(0, 0, 0, 0);
    m_screenshotsGallery->setMouseTracking(true);
    m_screenshotsGallery->setFixedHeight(UiMetrics::size(20) + UiMetrics::thumbnailSize.height());
    auto* galleryLayout = new QHBoxLayout(m_screenshotsGallery);
    galleryLayout->setSpacing(s2);
    galleryLayout->setContentsMargins(0, 0, 0, 0);
    m_galleryView = new ScreenshotsView(m_screenshotsGallery);
    galleryLayout->addStretch();
    galleryLayout->addWidget(m_galleryView);
    galleryLayout->addStretch();
    m_screenshotsGallery->hide();

    m_openGallery = new StyledWidget2(this);
    m_openGallery->setObjectName(QStringLiteral("openGallery"));
    m_openGallery->setStyleSheet(QStringLiteral("#openGallery { background-color: rgba(0,0,0,0.01); }"));
    m_openGallery->setFixedHeight(UiMetrics::size(5));
    m_openGallery->hide();

    m_cancelWidget = new StyledWidget(this);
    m_cancelWidget->setObjectName(QStringLiteral("cancelWidget"));
    m_cancelWidget->setStyleSheet(QStringLiteral("#cancelWidget { background-color: rgba(0,0,0,0.01);}"));
    m_cancelWidget->setCursor(Qt::ArrowCursor);

    CacheManager* manager = cache();
    connect(manager, &CacheManager::reloadWebGallery, this, &CaptureFrame::loadFromWebGallery);
    connect(manager, &CacheManager::shareApiError, this, &CaptureFrame::onShareError);
    connect(manager, &CacheManager::loadingFinished, this, &CaptureFrame::onShareFinished);

    connect(m_galleryView, &ScreenshotsView::cancel, this, &CaptureFrame::openGalleryWindow);
    connect(m_galleryView, &ScreenshotsView::clickedIdx, this, [this](int index) {
        if (index >= cache()->count())
            return;
        restoreImage(cache()->pixmap(index));
        m_screenshotsGallery->hide();
        m_toolbar->move(m_selection.left(), m_selection.bottom() + UiMetrics::size(10));
        m_toolbar->show();
    });

    connect(m_toolbar, &ScreenshotsButtonMenu::colorSelected, this, &CaptureFrame::onColorSelected);
    connect(m_toolbar, &ScreenshotsButtonMenu::changeToColorMode, this, &CaptureFrame::onColor);
    connect(m_toolbar, &ScreenshotsButtonMenu::modeSelected, this, &CaptureFrame::onToolbarIndex);
    connect(m_recordToolbar, &RecordsButtonMenu::modeSelected, this, &CaptureFrame::onRecordToolbarIndex);
    // From REC on the size entry shows the size that is recorded, the file's: a number still being
    // typed gives way to the even size the area took.
    connect(m_recordToolbar->startButton(), &QPushButton::clicked, m_sizeLocker, &InputFrameSizeLocker::finishEditing);
    connect(this, &Drawer::drawingModeChanged, this, &CaptureFrame::updateButtonStates);

    for (QWidget* watched : {static_cast<QWidget*>(m_controlsWidget), static_cast<QWidget*>(m_recordButton),
                             static_cast<QWidget*>(m_openGallery), static_cast<QWidget*>(m_screenshotsGallery)})
        watched->installEventFilter(this);
    m_galleryHideTimer.setSingleShot(true);
    m_galleryHideTimer.setInterval(300);
    connect(&m_galleryHideTimer, &QTimer::timeout, this, [this] {
        const QRect strip(m_screenshotsGallery->mapToGlobal(QPoint(0, 0)), m_screenshotsGallery->size());
        if (!strip.contains(QCursor::pos())) {
            m_screenshotsGallery->hide();
            updateControls();
        }
    });

    m_buttonsVisible = true;
}

void CaptureFrame::buildToolMenu()
{
    m_toolMenu = new QMenu(this);
    QFont font = m_toolMenu->font();
    font.setPixelSize(UiMetrics::size(12));
    m_toolMenu->setFont(font);
    m_toolMenu->setCursor(Qt::PointingHandCursor);
    auto* shadow = new QGraphicsDropShadowEffect(m_toolMenu);
    shadow->setOffset(0, 0);
    shadow->setBlurRadius(UiMetrics::size(15));
    m_toolMenu->setGraphicsEffect(shadow);
    m_toolMenu->setStyleSheet(QStringLiteral("QMenu {background-color: white; padding: %1px %1px %1px %1px; border-radius: %2px}  ")
                                  .arg(UiMetrics::size(4))
                                  .arg(UiMetrics::size(3)));
    m_toolMenu->setWindowFlags(Qt::WindowStaysOnTopHint);
    m_toolMenu->setAttribute(Qt::WA_AlwaysStackOnTop);
    m_toolMenu->hide();
    m_toolMenu->installEventFilter(this);

    const auto add = [this](const QString& text, const QIcon& icon, std::function<void()> action) {
        QAction* entry = m_toolMenu->addAction(icon, text);
        connect(entry, &QAction::triggered, this, [this, action] {
            m_toolMenu->hide();
            action();
        });
    };
    add(tr("Save"), glyphIcon(QChar(0xE86A)), [this] { onScreenshotSave(); });
    add(tr("Copy to clipboard"), glyphIcon(QChar(0xE872)), [this] { onScreenshotToBuffer(); });
    add(tr("Share"), glyphIcon(QChar(0xE84F)), [this] { onShare(); });
    add(tr("Rectangle"), glyphIcon(QChar(0xE86E)), [this] { selectTool(1); });
    add(tr("Arrow"), glyphIcon(QChar(0xE875)), [this] { selectTool(2); });
    add(tr("Line"), glyphIcon(QLatin1Char('/'), QStringLiteral("Arial")), [this] { selectTool(4); });
    add(tr("Text"), glyphIcon(QChar(0xE876)), [this] { selectTool(3); });
    add(tr("Draw"), glyphIcon(QChar(0xE871)), [this] { selectTool(6); });
    add(tr("Pixelator"), glyphIcon(QChar(0xE874)), [this] { selectTool(5); });
    add(tr("Cancel"), glyphIcon(QChar(0xE908)), [this] { m_cancelButton->click(); });
}

void CaptureFrame::selectTool(int drawingMode)
{
    for (ScreenButton* button : m_toolbar->buttons())
        button->setState(ScreenButton::Normal);
    updateTools();
    updateButtonStates();
    setMode(FrameMode::Annotating);
    changeDrawingMode(drawingMode);
    updateCursor();
}

void CaptureFrame::onToolbarIndex(int index)
{
    static const int kTools[] = {1, 2, 4, 3, 6, 5};
    if (index < 0 || index > ScreenshotsButtonMenu::CloseButton)
        return;
    if (index <= ScreenshotsButtonMenu::PixelatorButton) {
        setMode(FrameMode::Annotating);
        changeDrawingMode(kTools[index]);
        updateCursor();
        return;
    }
    switch (index) {
    case ScreenshotsButtonMenu::SaveButton:
        onScreenshotSave();
        break;
    case ScreenshotsButtonMenu::CopyButton:
        onScreenshotToBuffer();
        break;
    case ScreenshotsButtonMenu::ShareButton:
        onShare();
        break;
    case ScreenshotsButtonMenu::UndoButton:
        m_undoStack.undo();
        break;
    case ScreenshotsButtonMenu::CloseButton:
        m_cancelButton->click();
        break;
    default:
        break;
    }
}

void CaptureFrame::onRecordToolbarIndex(int index)
{
    switch (index) {
    case RecordsButtonMenu::GalleryIndex:
        openGalleryWindow();
        break;
    case RecordsButtonMenu::StopIndex:
        onRecord();
        break;
    case RecordsButtonMenu::StartIndex:
        m_startRequested = true;
        onRecord();
        break;
    default:
        break;
    }
}

void CaptureFrame::openGalleryWindow()
{
    m_cancelButton->click();
    if (GlobalHotKey* gallery = Globals::instance().settings()->screenshotsManagerHotKey())
        emit gallery->activated();
}

void CaptureFrame::updateButtonStates()
{
    if (Globals::showHints(-1) && m_mode == FrameMode::Annotating)
        showToolHint();
    for (ScreenButton* button : m_toolbar->buttons()) {
        const bool current = !button->isColorState() && drawingModeOfKey(button->key()) == m_drawingMode;
        if (button->isCheckable())
            button->setChecked(current);
    }
}

void CaptureFrame::onColor()
{
    if (m_mode == FrameMode::Annotating && m_drawingMode == 0)
        return;
    for (ScreenButton* button : m_toolbar->buttons())
        button->setState(ScreenButton::Color);
    updateButtonStates();
}

void CaptureFrame::onColorSelected(const QColor& color)
{
    qDebug() << "CaptureFrame::onColorSelected" << color;
    switch (m_drawingMode) {
    case 1: emit rectangleColorChanged(color); break;
    case 2: emit arrowColorChanged(color); break;
    case 3: emit textColorChanged(color); break;
    case 4: emit lineColorChanged(color); break;
    case 6: emit polylineColorChanged(color); break;
    default: break;
    }
    for (ScreenButton* button : m_toolbar->buttons())
        button->setState(ScreenButton::Normal);
    updateTools();
    updateButtonStates();
}

void CaptureFrame::toggleButtonsColorState(bool on)
{
    for (ScreenButton* button : m_toolbar->buttons())
        button->setState(on ? ScreenButton::Color : ScreenButton::Normal);
    if (!on)
        updateTools();
    updateButtonStates();
}

void CaptureFrame::toggleButtonsVisibility(bool on)
{
    if (on)
        m_buttonsVisible = true;
}

void CaptureFrame::onRectangle(bool checked) { setMode(FrameMode::Annotating); changeDrawingMode(checked ? 1 : 0); updateCursor(); }
void CaptureFrame::onArrow(bool checked) { setMode(FrameMode::Annotating); changeDrawingMode(checked ? 2 : 0); updateCursor(); }
void CaptureFrame::onText(bool checked) { setMode(FrameMode::Annotating); changeDrawingMode(checked ? 3 : 0); updateCursor(); }
void CaptureFrame::onLine(bool checked) { setMode(FrameMode::Annotating); changeDrawingMode(checked ? 4 : 0); updateCursor(); }
void CaptureFrame::onPixelator(bool checked) { setMode(FrameMode::Annotating); changeDrawingMode(checked ? 5 : 0); updateCursor(); }
void CaptureFrame::onPolyline(bool checked) { setMode(FrameMode::Annotating); changeDrawingMode(checked ? 6 : 0); updateCursor(); }

QString CaptureFrame::controlsStyle() const
{
    // While recording only the controls show. Where translucency is not drawn their all but clear
    // background shows black, and the black stop button in it reads as bare text on a dark
    // desktop: an opaque panel frames it instead.
    if (m_mode == FrameMode::Recording && !liveDesktop())
        return kOpaqueControlsStyle;
    return kControlsStyle;
}

void CaptureFrame::setRecordButtonStyle(const QString& background)
{
    m_recordButton->setStyleSheet(kRecordButtonStyle.arg(UiMetrics::size(3)).arg(background));
}

bool CaptureFrame::controlsEventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    const bool recording = m_mode == FrameMode::Recording;
    if (watched == m_toolMenu) {
        if (type == QEvent::Leave)
            m_toolMenu->hide();
        return false;
    }
    if (watched == m_controlsWidget) {
        if (type == QEvent::Enter) {
            m_controlsWidget->setCursor(Qt::PointingHandCursor);
            m_recordButton->setStyleSheet(kRecordButtonHoverStyle.arg(UiMetrics::size(3)));
        } else if (type == QEvent::Leave) {
            m_controlsWidget->setStyleSheet(controlsStyle());
            updateControls();
            if (recording) {
                m_controlsWidget->unsetCursor();
                setRecordButtonStyle(QStringLiteral("rgba(0,0,0,1)"));
            }
        }
    }
    if ((watched == m_controlsWidget || watched == m_recordButton) && recording && type == QEvent::MouseButtonPress
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        onRecord();
        return true;
    }
    if (watched == m_recordButton) {
        if (type == QEvent::Enter && recording) {
            qDebug() << "CaptureFrame::mouse enter m_recordButton";
            m_recordButton->setCursor(Qt::PointingHandCursor);
        } else if (type == QEvent::Leave) {
            if (recording) {
                qDebug() << "CaptureFrame::mouse leave m_recordButton";
                m_recordButton->unsetCursor();
                setRecordButtonStyle(QStringLiteral("rgba(0,0,0,1)"));
            } else {
                m_controlsWidget->setStyleSheet(controlsStyle());
                updateControls();
            }
        }
    }
    if (watched == m_openGallery && type == QEvent::Enter) {
        m_openGallery->refresh();
        m_screenshotsGallery->show();
        m_screenshotsGallery->raise();
        if (m_cancelButton->isVisible() && !isVideoCapture() && m_mode == FrameMode::WaitingForArea)
            m_cancelButton->hide();
        updateControls();
        update();
    }
    if (watched == m_screenshotsGallery && type == QEvent::Leave)
        m_galleryHideTimer.start();
    return false;
}

void CaptureFrame::updateGalleryVisibility()
{
    if (!m_controlsWidget)
        return;
    if (m_mode == FrameMode::Recording) {
        m_recordButton->show();
        m_recIndicator->show();
        m_cancelButton->hide();
    } else {
        m_recordButton->hide();
        m_recIndicator->hide();
        if (isVideoCapture()) {
            m_cancelWidget->hide();
            m_cancelButton->show();
        } else {
            m_cancelButton->hide();
            if (m_mode == FrameMode::WaitingForArea)
                m_cancelWidget->show();
        }
    }
    const bool offer = cache()->count() > 0 && !isVideoCapture() && m_mode == FrameMode::WaitingForArea;
    m_openGallery->setVisible(offer);
    if (!offer)
        m_screenshotsGallery->hide();
}

void CaptureFrame::updateControls()
{
    if (!m_controlsWidget)
        return;
    m_controlsWidget->resize(m_controlsWidget->sizeHint());
    if (m_cancelWidget->sizeHint().isValid())
        m_cancelWidget->resize(m_cancelWidget->sizeHint());

    // The screen's own corners, in overlay coordinates.
    const QRect screen = availableScreenRect(m_screen ? m_screen : ScreenUtils::primaryScreen());
    qDebug() << "CaptureFrame::updateControls dpr" << devicePixelRatioF();
    if (screen.isValid()) {
        QRect cancel = m_cancelWidget->geometry();
        cancel.moveBottomLeft(QPoint(screen.left(), screen.bottom()));
        QRect controls = m_controlsWidget->geometry();
        switch (Globals::instance().settings()->recordingControlsPosition()) {
        case 0:
            controls.moveTopLeft(screen.topLeft());
            m_controlsLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            break;
        case 1:
            controls.moveTopRight(screen.topRight());
            m_controlsLayout->setAlignment(Qt::AlignRight | Qt::AlignTop);
            break;
        case 2:
            controls.moveBottomLeft(screen.bottomLeft());
            m_controlsLayout->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
            cancel.moveBottomRight(QPoint(screen.right(), screen.bottom()));
            break;
        case 3:
            controls.moveBottomRight(screen.bottomRight());
            m_controlsLayout->setAlignment(Qt::AlignRight | Qt::AlignBottom);
            break;
        default:
            break;
        }
        if (m_mode == FrameMode::Recording)
            controls = clearOfRecording(controls);
        m_controlsWidget->setGeometry(controls);
        m_cancelWidget->setGeometry(cancel);
    }

    QScreen* primary = ScreenUtils::primaryScreen();
    const QRect g = primary ? screenRect(primary) : rect();
    const QSize thumb = UiMetrics::thumbnailSize;
    const int s2 = UiMetrics::size(2);
    m_galleryView->setFixedSize((s2 + thumb.width()) * m_galleryView->count() + UiMetrics::size(10), s2 + thumb.height());
    for (QWidget* strip : {static_cast<QWidget*>(m_screenshotsGallery), static_cast<QWidget*>(m_openGallery)})
        strip->setGeometry(g.left(), g.bottom() + 1 - strip->height(), g.width(), strip->height());
    m_controlsLayout->setSpacing(isVideoCapture() ? 0 : UiMetrics::size(14));
    m_controlsLayout->setContentsMargins(s2, s2, s2, s2);
}

QRect CaptureFrame::clearOfRecording(const QRect& preferred) const
{
    // The frame's pen reaches 2 px past the grown selection.
    const QRect framed = grownSelection().adjusted(-2, -2, 2, 2);
    const auto fits = onScreensTest();
    const auto clear = [&](const QRect& box) { return fits(box) && !box.intersects(framed); };
    if (clear(preferred))
        return preferred;

    // The corners of the screens, the capture's screen first, each from the chosen corner: the
    // other one on the same side, then the one above or below it, then the far one. Where a band
    // beside the area holds the controls, the screen's corners on that side do too.
    const QRect screen = availableScreenRect(m_screen ? m_screen : ScreenUtils::primaryScreen());
    const bool right = preferred.center().x() > screen.center().x();
    const bool bottom = preferred.center().y() > screen.center().y();
    const QPair<bool, bool> order[] = {{right, bottom}, {!right, bottom}, {right, !bottom}, {!right, !bottom}};
    QVector<QRect> screens{screen};
    for (const QScreen* other : QGuiApplication::screens()) {
        if (other != m_screen)
            screens.append(availableScreenRect(other));
    }
    QRect box(QPoint(), preferred.size());
    for (const QRect& s : qAsConst(screens)) {
        for (const auto& corner : order) {
            box.moveLeft(corner.first ? s.right() + 1 - box.width() : s.left());
            box.moveTop(corner.second ? s.bottom() + 1 - box.height() : s.top());
            if (clear(box))
                return box;
        }
    }
    // The screens have no room outside the area.
    return preferred;
}

void CaptureFrame::placeToolbars()
{
    if (!m_controlsWidget)
        return;
    if (isVideoCapture()) {
        placeRecordToolbar();
        // The click-through shape follows a recording frame that moves.
        if (m_mode == FrameMode::Recording && !mask().isEmpty())
            setRecordingMask();
        return;
    }
    m_recordToolbar->hide();
    const int overflow = qMax(0, m_selection.left() + m_toolbar->width() - width() + 1);
    const int x = m_selection.left() - overflow;
    const bool roomBelow = m_selection.bottom() + UiMetrics::size(40) < height() - 1;
    const int y = roomBelow ? m_selection.bottom() + UiMetrics::size(10)
                            : m_selection.bottom() - UiMetrics::size(10) - m_toolbar->height();
    if (m_toolbar->isHidden()) {
        const bool waiting = m_mode == FrameMode::WaitingForArea || m_mode == FrameMode::SelectingArea;
        if (!waiting && m_selection.isValid() && !m_selection.isEmpty()) {
            m_toolbar->move(x, y);
            m_toolbar->show();
        }
    } else if (m_mode == FrameMode::WaitingForArea) {
        m_toolbar->hide();
    } else {
        m_toolbar->move(x, y);
    }
    if (m_buttonsHints->isVisible()) {
        const int hintY = roomBelow ? m_selection.bottom() + UiMetrics::size(15) + m_toolbar->height()
                                    : m_selection.bottom() - UiMetrics::size(15) - m_buttonsHints->height() - m_toolbar->height();
        m_buttonsHints->move(x, hintY);
    }
}

QVector<QRect> CaptureFrame::shownButtons(const QWidget* except) const
{
    QVector<QRect> shown;
    for (const QWidget* widget : {static_cast<const QWidget*>(m_controlsWidget), static_cast<const QWidget*>(m_recordToolbar),
                                  static_cast<const QWidget*>(m_toolbar)}) {
        if (widget && widget != except && widget->isVisible())
            shown.append(widget->geometry());
    }
    return shown;
}

QRect CaptureFrame::keptOnItsScreen(const QRect& box) const
{
    // A box whose right end hangs past the screen its left end is on moves left until it ends at
    // that screen's edge.
    const QPoint bottomLeft = box.bottomLeft();
    const QPoint bottomRight = box.bottomRight() - QPoint(UiMetrics::size(5), 0);
    QRect leftScreen;
    bool rightOnScreen = false;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect r = screenRect(screen);
        if (leftScreen.isNull() && r.contains(bottomLeft))
            leftScreen = r;
        rightOnScreen = rightOnScreen || r.contains(bottomRight);
    }
    QRect kept = box;
    if (!rightOnScreen && !leftScreen.isNull())
        kept.moveRight(leftScreen.right());
    return kept;
}

void CaptureFrame::placeRecordToolbar()
{
    if (m_selection.isNull() || !m_selection.isValid()) {
        m_recordToolbar->hide();
        return;
    }
    if (m_mode == FrameMode::SelectingArea) {
        m_recordToolbar->hide();
        return;
    }
    const bool cached = m_recordToolbarFor == m_selection && !m_recordToolbarFor.isNull();
    if (!cached) {
        m_recordToolbarTarget = m_selection & rect().adjusted(0, 0, 0, -UiMetrics::size(1));
        m_recordToolbarRoomBelow = m_selection.bottom() + UiMetrics::size(50) < height() - 1;
        m_recordToolbarFor = m_selection;
    }
    if (cached && m_recordToolbarState != 7 && m_recordToolbarState == m_mode) {
        m_recordToolbar->move(m_recordToolbarPos);
        return;
    }
    m_recordToolbarState = m_mode;

    const QRect t = m_recordToolbarTarget;
    m_recordToolbar->setMenuWidth(t.width());
    const QSize size = m_recordToolbar->size();
    const int gap = UiMetrics::size(10);
    // The toolbar must lie on the screens, where it can be clicked, and clear of the controls
    // (Cancel, or the stop button): where it would meet them it goes up above them.
    const QVector<QRect> others = shownButtons(m_recordToolbar);
    const auto fits = onScreensTest();
    const auto clear = [&others](const QRect& box) {
        return std::none_of(others.cbegin(), others.cend(), [&box](const QRect& o) { return o.intersects(box); });
    };
    QRect placed;
    if (m_recordToolbarRoomBelow && t.bottom() == m_selection.bottom()) {
        const QRect below = keptOnItsScreen(QRect(QPoint(t.left(), t.bottom() + gap), size));
        if (fits(below) && clear(below))
            placed = below;
    }
    if (placed.isNull() && m_mode == FrameMode::Recording) {
        m_recordToolbar->hide();
        return;
    }
    if (placed.isNull()) {
        placed = keptOnItsScreen(QRect(QPoint(t.left(), t.bottom() - size.height()), size));
        for (const QRect& o : others) {
            if (o.intersects(placed))
                placed.moveBottom(qMin(placed.bottom(), o.top() - gap));
        }
    }
    m_recordToolbar->move(placed.topLeft());
    m_recordToolbarPos = placed.topLeft();
    if (m_recordToolbar->isHidden()) {
        const bool aboveBottom = placed.top() < m_selection.bottom();
        if (m_mode != FrameMode::SelectingArea && !(m_mode == FrameMode::Recording && aboveBottom)) {
            m_recordToolbar->show();
            if (m_sizeLocker->isHidden())
                m_sizeLocker->show();
        }
    }
}

QPoint CaptureFrame::sizeLockerPlace() const
{
    // The widget's own size (the entry's size() is the size it shows).
    const QSize size = m_sizeLocker->geometry().size();
    const int gap = UiMetrics::size(10);
    const QRect area = m_selection;
    // Above the area; where that is off the screens (an area at the screens' top), inside it at
    // its top, then below it. Never over a toolbar or the controls: moved below or beside them.
    const QVector<QRect> others = shownButtons(m_sizeLocker);
    const auto fits = onScreensTest();
    const QRect usual(QPoint(area.left(), area.top() - size.height() - gap), size);
    const QRect candidates[] = {usual, QRect(area.topLeft() + QPoint(gap, gap), size),
                                QRect(QPoint(area.left(), area.bottom() + gap), size)};
    for (const QRect& candidate : candidates) {
        QVector<QRect> tries{keptOnItsScreen(candidate)};
        for (const QRect& o : others) {
            if (o.intersects(tries.first())) {
                tries.append(keptOnItsScreen(tries.first().translated(0, o.bottom() + gap - tries.first().top())));
                tries.append(keptOnItsScreen(tries.first().translated(o.right() + gap - tries.first().left(), 0)));
            }
        }
        for (const QRect& box : qAsConst(tries)) {
            const bool clear = std::none_of(others.cbegin(), others.cend(), [&box](const QRect& o) { return o.intersects(box); });
            if (clear && fits(box))
                return box.topLeft();
        }
    }
    return usual.topLeft();
}

QRect CaptureFrame::recordHintPlace(const QSize& bubble) const
{
    // By the button under the pointer, off the buttons: below the toolbar, or above it where below
    // is off the screens or on the controls. The toolbar may span the screens: not at its far end.
    const QRect toolbar = m_recordToolbar->geometry();
    const int gap = UiMetrics::size(5);
    const int pointer = mapFromGlobal(QCursor::pos()).x();
    const int x = qMax(toolbar.left(), qMin(pointer - bubble.width() / 2, toolbar.right() + 1 - bubble.width()));
    const QRect below(QPoint(x, toolbar.bottom() + gap), bubble);
    if (onScreens(below) && !(m_controlsWidget->isVisible() && m_controlsWidget->geometry().intersects(below)))
        return below;
    return QRect(QPoint(x, toolbar.top() - gap - bubble.height()), bubble);
}
