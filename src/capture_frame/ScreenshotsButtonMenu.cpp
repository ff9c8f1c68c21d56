#include "capture_frame/ScreenshotsButtonMenu.h"

#include "capture_frame/FrameMode.h"
#include "capture_frame/ScreenButton.h"
#include "capture_frame/ToolbarHost.h"
#include "timetracking/KeyMouseEventsTracker.h"
#include "timetracking/UiohookWorker.h"
#include "widgets/EventFilter.h"
#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QHBoxLayout>

namespace {

// The canvas's drawing modes the toolbar tells apart.
constexpr int kSelectMode = 0;
constexpr int kTextMode = 3;
constexpr int kPixelatorMode = 5;

} // namespace

ScreenshotsButtonMenu::ScreenshotsButtonMenu(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout;
    layout->setSpacing(UiMetrics::size(2));
    layout->setContentsMargins(0, 0, 0, 0);
    setLayout(layout);

    const QChar none(QLatin1Char(' '));
    const QColor grey(Qt::lightGray);
    // The table of buttons; the letters are those of the keys in their positions, not their
    // characters (the hook names letter keys by position).
    addButton(RectangleButton, QChar(0xE907), UiPalette::drawRed, QStringLiteral("Rectangle (Q)"), QLatin1Char('Q'), true);
    addButton(ArrowButton, QChar(0xE90A), UiPalette::drawOrange, QStringLiteral("Arrow (W)"), QLatin1Char('W'), true);
    addButton(LineButton, QChar(0xE906), UiPalette::drawYellow, QStringLiteral("Line (E)"), QLatin1Char('E'), true);
    addButton(TextButton, QChar(0xE876), UiPalette::drawBlue, QStringLiteral("Text (A)"), QLatin1Char('A'), true);
    addButton(DrawButton, QChar(0xE905), UiPalette::drawGreen, QStringLiteral("Draw (S)"), QLatin1Char('S'), true);
    addButton(PixelatorButton, QChar(0xE874), UiPalette::drawLime, QStringLiteral("Pixelator (D)"), QLatin1Char('D'), true);
    addButton(SaveButton, QChar(0xE86A), UiPalette::drawBlack, QStringLiteral("Save (Z)"), QLatin1Char('Z'), true);
    addButton(CopyButton, QChar(0xE872), UiPalette::drawMagenta, QStringLiteral("Copy to clipboard (X)"), QLatin1Char('X'), true);
    addButton(ShareButton, QChar(0xE84F), UiPalette::drawWhite, QStringLiteral("Share (C)"), QLatin1Char('C'), true);
    addButton(UndoButton, QChar(0xE909), grey, QStringLiteral("Undo (CTRL+Z)"), none, false);
    addButton(CloseButton, QChar(0xE908), grey, QStringLiteral("Close (DOUBLE ESC)"), none, false);
    adjustSize();
}

void ScreenshotsButtonMenu::addButton(int index, QChar glyph, const QColor& swatch, const QString& hint,
                                      QChar key, bool checkable)
{
    auto* button = new ScreenButton(glyph, swatch, hint, key, checkable, this);
    layout()->addWidget(button);
    m_buttons.append(button);

    button->installEventFilter(new EventFilter(button, QEvent::Enter, [this, hint](QEvent*) {
        emit showHint(hint);
        return false;
    }));
    button->installEventFilter(new EventFilter(button, QEvent::Leave, [this](QEvent*) {
        emit hideHint();
        return false;
    }));
    connect(button, &QPushButton::clicked, this, [this, button, index] { onClicked(button, index); });
    connect(KeyMouseEventsTracker::instance(), &KeyMouseEventsTracker::keyReleased, this,
            [this, button, index] { onLetter(button, index); });
}

ToolbarHost* ScreenshotsButtonMenu::host() const
{
    return dynamic_cast<ToolbarHost*>(parentWidget());
}

bool ScreenshotsButtonMenu::hostVisible() const
{
    return parentWidget() && parentWidget()->isVisible();
}

void ScreenshotsButtonMenu::activate(ScreenButton* button, int index)
{
    if (button->isCheckable())
        button->setChecked(true);
    if (button->isColorState())
        emit colorSelected(button->swatchColor());
    else
        emit modeSelected(index);
}

void ScreenshotsButtonMenu::onClicked(ScreenButton* button, int index)
{
    // Qt has toggled the button already: a checked tool clicked again is now unchecked.
    if (button->isCheckable() && !button->isChecked() && !button->isDown() && !button->isColorState()
        && index != PixelatorButton) {
        emit changeToColorMode();
        return;
    }
    if (!hostVisible())
        return;
    ToolbarHost* overlay = host();
    const int drawingMode = overlay ? overlay->hostDrawingMode() : kSelectMode;
    if (button->text().isEmpty() && (drawingMode == kSelectMode || drawingMode == kPixelatorMode)) {
        // A colour without a tool to take it: reported, the button stays unchecked.
        if (button->isCheckable())
            button->setChecked(false);
        if (button->isColorState())
            emit colorSelected(button->swatchColor());
        return;
    }
    activate(button, index);
}

void ScreenshotsButtonMenu::onLetter(ScreenButton* button, int index)
{
    if (!hostVisible())
        return;
    ToolbarHost* overlay = host();
    if (!overlay)
        return;
    const QString keys = UiohookWorker::instance()->lastPressedKeys();
    if (keys.size() != 1 || keys.at(0) != button->key())
        return;
    if (overlay->hostFrameMode() != FrameMode::Annotating)
        return;
    const int drawingMode = overlay->hostDrawingMode();
    if (drawingMode == kTextMode && overlay->hostHasSelectedObject())
        return;
    if (button->isCheckable() && button->isChecked() && !button->isColorState() && index != PixelatorButton) {
        emit changeToColorMode();
        return;
    }
    if (button->text().isEmpty() && (drawingMode == kSelectMode || drawingMode == kPixelatorMode))
        return;
    activate(button, index);
}

#include "moc_ScreenshotsButtonMenu.cpp"
