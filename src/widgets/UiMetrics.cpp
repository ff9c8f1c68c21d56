#include "widgets/UiMetrics.h"

#include "core/Settings.h"
#include "widgets/UiPalette.h"

#include <QStringList>
#include <QtGlobal>

#include <algorithm>

// Every size in the interface is designed for a 15 px application font.
int UiMetrics::basePixelSize = 15;
double UiMetrics::scaleRatio = 1.0;
QString UiMetrics::appStyleSheet;

int UiMetrics::s1 = 0, UiMetrics::s2 = 0, UiMetrics::s3 = 0, UiMetrics::s4 = 0, UiMetrics::s5 = 0;
int UiMetrics::s6 = 0, UiMetrics::s7 = 0, UiMetrics::s8 = 0, UiMetrics::s9 = 0, UiMetrics::s10 = 0;
int UiMetrics::s11 = 0, UiMetrics::s12 = 0, UiMetrics::s13 = 0, UiMetrics::s14 = 0, UiMetrics::s15 = 0;
int UiMetrics::s16 = 0, UiMetrics::s17 = 0, UiMetrics::s18 = 0, UiMetrics::s19 = 0, UiMetrics::s20 = 0;
int UiMetrics::s25 = 0, UiMetrics::s30 = 0, UiMetrics::s40 = 0, UiMetrics::s50 = 0;
int UiMetrics::s90 = 0, UiMetrics::s100 = 0, UiMetrics::s180 = 0, UiMetrics::s250 = 0;

int UiMetrics::evenS10 = 0;
int UiMetrics::cornerRadius = 0;
int UiMetrics::rowCornerRadius = 0;
QSize UiMetrics::avatarSize;
int UiMetrics::iconFontSize = 0;
QSize UiMetrics::avatarButtonSize;
int UiMetrics::avatarButtonSpan = 0;
QSize UiMetrics::propertyIconSize;
QSize UiMetrics::editorButtonSize;
int UiMetrics::contentWidth = 0;
int UiMetrics::discussionColumnWidth = 0;
int UiMetrics::ticketsContentWidth = 0;
int UiMetrics::mainFormContentWidth = 0;
QSize UiMetrics::mainWindowSize;
QSize UiMetrics::listIconSize;
QSize UiMetrics::taskTitleIconSize;
QSize UiMetrics::thumbnailSize;
QSize UiMetrics::idleProgressSize;
QSize UiMetrics::minimalBarIconSize;
int UiMetrics::lineEditBorderWidth = 0;
int UiMetrics::editorBorderWidth = 0;
int UiMetrics::scalePercent = 0;
int UiMetrics::mediaMaxSize = 0;
int UiMetrics::minMediaSide = 100;
int UiMetrics::editorControlsMargin = 0;
int UiMetrics::noMargin = 0;
int UiMetrics::paintedObjectMargin = 0;
int UiMetrics::selectionHintFontSize = 0;
QColor UiMetrics::commentRowBackground;
int UiMetrics::onlineMarkSize = 0;
QColor UiMetrics::timerOnlineColor;
QColor UiMetrics::onlineColor;

UiMetrics::TicketRowMetrics UiMetrics::ticketRow{};
int UiMetrics::commentMediaS3 = 0;
UiMetrics::MinimalBarMetrics UiMetrics::minimalBar{};
UiMetrics::EditorMetrics UiMetrics::editor{};
int UiMetrics::loginFormS305 = 0;
int UiMetrics::lineEditNoteS15 = 0;
int UiMetrics::dropMenuS6 = 0;
int UiMetrics::animatedLabelS100 = 0;
int UiMetrics::mainWindowS425 = 0;
int UiMetrics::mainFormS17 = 0;
int UiMetrics::fullScreenDisplayS36 = 0;
int UiMetrics::commentToolBarS15 = 0;
int UiMetrics::iconDelegateS2 = 0;

namespace {

// The application style sheet. Its place markers are filled in order by init(); the values are
// listed there. The backslashes before the quotes of the two settings-form font families are part
// of the stored sheet: Qt's parser reads them as quoted names and still finds the families.
const char kStyleSheetTemplate[] = R"(* { color: black; background-color: transparent }
*:disabled { color: gray; }
QBalloonTip { background-color: palette(tool-tip-base) }
.QWidget#centralWidget { color: black; background: white }
QStackedWidget#stackedWidget { background: white }
QWidget#statusWidget { background-color: white; }
QWidget#controlBarWidget { background-color: %23 }
QWidget#filtersStackedWidget { background-color: %23 }
QWidget#ticketsWidget { background-color: %23 }
QWidget#ticketCommentsPage { background-color: %23 }
SettingsForm { background-color: %23 }
QWidget#scrollAreaWidgetContents { background-color: %23 }
QLabel#appTitleLabel { color: blue; font-size: %1px }
QLabel#newVersionAvalableLabel { color: #c44512 }
QLabel#notificationBar { padding-left: %15; padding-right: %15; padding-top: %16; padding-bottom: %16; border-top-left-radius: %17px; border-top-right-radius: %17px; }
QPushButton { background: %13; color: white; border-radius: %2px; border-width: 0px; border-color: transparent; padding-top: %3px; padding-bottom: %3px; padding-left: %4px; padding-right: %4px; }
QPushButton:hover { background: %14; }
QPushButton:disabled { background: darkgrey; }
QPushButton#checkUpdatesButton { background: none; border: none; color: blue; }
QLabel#newVersionLabel { color: #bd4717; font-weight: bold; }
QLabel#newVersionLabel[notice="true"] { color: palette(window-text); font-weight: normal; }
QPushButton#updatePushButton { background: #bd4717; }
QPushButton#updatePushButton:hover { background: #e66a37; }
QListView { background-color: white; border: none }
.HoveringListView#ticketsListView { background-color: %23; border: none; selection-background-color: #e8f1fd; }
QLabel#indicatorLabel { background: none; }
QLabel#keyboardDisplayLabel { color: #bd4717; }
HeaderWidget { background-color: white; }
QLineEdit { padding: %7px; border: %8px solid %10; border-radius: %9px; background: white }
QLineEdit#keywordLineEdit { border: %21px solid %22; }
QLineEdit#taskEdit { padding: 0px; }
LineEditNote { border-width: 1px; padding: %11px; border-radius: %12px; }
QComboBox { background-color: #c5c5c5; border: 0px solid none; combobox-popup: 0 }
QComboBox::drop-down { border: 0px solid yellow }
QComboBox::down-arrow { left: %37px; width: %36px; height: %36px; border: 0px solid none }
QComboBox::down-arrow { image: url(:/assets/images/FontelloDirDown.png); }
QComboBox::down-arrow:disabled { image: url(:/assets/images/FontelloDirDownDisabled.png); }
DropDown { background-color: white; border: 3px solid %10; }
IdleDialog { background: white; }
QScrollBar:vertical { border: none; width: %5px; background: #d0d0d0; border-radius: %6px; }
QScrollBar:horizontal { border: none; height: %5px; background: #d0d0d0; border-radius: %6px; }
QScrollBar::handle { border: none; background: #a0a0a0; border-radius: %6px; }
QScrollBar::add-line { border: none; background: none; height: 0px; subcontrol-position: bottom; subcontrol-origin: margin; }
QScrollBar::sub-line { border: none; background: none; height: 0px; subcontrol-position: top; subcontrol-origin: margin; }
QScrollBar::up-arrow:vertical, QScrollBar::down-arrow:vertical { outline: none; background: none; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { outline: none; background: none; }
QFrame[frameShape="1"], QFrame[frameShape="4"], QFrame[frameShape="5"] { color: #cccccc; }
QLabel#projectToolTip { background-color: #494949; color: white; border-radius: %18px; padding-top: %19px; padding-bottom: %19px; padding-left: %20px; padding-right: %20px; }
QToolTip { background-color: black; color: white; padding: 10px; border: 1px solid black; opacity: 200; }
QBalloonTip { background-color: #ffffdc; color: black; }
QBalloonTip QPushButton { background: transparent; }
ComboBox { border: %21px solid %22; }
CommentsListWidget { background-color: %23; }
CommentsListWidget QTextBrowser { background-color: transparent; border: none; }
QFrame#commentWidgetToolBarPopUp { background-color: white; border: 1px solid #d5d5d5 ; border-radius: %32px; }
QFrame#commentEditorStatusFrame { background-color: %23; }
VideoPlayerControls QSlider::groove:horizontal { height: %24px; background: #ffffff; margin: %25px 0; border-radius: %29px; }
VideoPlayerControls QSlider::handle:horizontal { background: #ffffff; width: %26px; height: %26px; margin-top: -%27px; margin-bottom: -%27px; border-radius: %28px; }
AudioPlayerControls QSlider::groove:horizontal { height: %24px; background: #c0c0c0; margin: %25px 0; border-radius: %29px; }
AudioPlayerControls QSlider::handle:horizontal { background: #808080; width: %26px; height: %26px; margin-top: -%27px; margin-bottom: -%27px; border-radius: %28px; }
CommentWidget QMenu { background-color: white; }
CommentWidget QMenu::item { background-color: white; color: black; }
CommentWidget QMenu::item:selected { background-color: rgb(241, 241, 241); color: black; }
CommentWidget QMenu::item:disabled { color: grey; }
CommentTextEdit { background-color: white; border: none; }
CommentEditor { background-color: %23; }
CommentEditor QFrame#commentEditorReplyFrame { background-color: white; }
CommentEditor QFrame#commentEditorFrame { background-color: white; border-radius: %33px; border: %21px solid %22; }
CommentEditor QWidget#commentEditorControlsWidget { background-color: %34; border-bottom-right-radius: %33; border-bottom-left-radius: %33 }
CommentEditor QPushButton#sendTicketCommentButton { background: %13; color: white; border-radius: %32px; border-width: 0px; border-color: transparent; padding-top: %3px; padding-bottom: %3px; padding-left: %4px; padding-right: %4px; }
CommentEditor QWidget#commentEditorAttachmentsWidget { background-color: transparent; border-top-right-radius: %33; border-top-left-radius: %33 }
ToolTipWidget { background-color: white; border: 1px solid #d5d5d5 ; }
AttachWidget QProgressBar { border: 0px solid transparent; text-align: left; border-radius: %35px; background-color: %13; }
AttachWidget QProgressBar::chunk { background-color: %34; }
QLabel#systemSettingsLabel#screenshotVideoSettings { font-weight: bold; font-size: %30px; }
SettingsForm QPushButton { background: %13; color: white; border-radius: %31px; border-width: 0px; border-color: transparent; padding-top: %3px; padding-bottom: %3px; padding-left: %45px; padding-right: %45px; }
QRadioButton::indicator { width: %39px; height: %39px; color: black; background: transparent; }
QRadioButton::indicator:unchecked { image: url(:/assets/images/radioButtonOff.svg); }
QRadioButton::indicator:unchecked:disabled { image: url(:/assets/images/radioButtonOffDisable.svg); }
QRadioButton::indicator:checked { image: url(:/assets/images/radioButtonOn.svg); }
QRadioButton::indicator:checked:disabled { image: url(:/assets/images/radioButtonOnDisable.svg); }
QCheckBox::indicator { width: %36px; height: %36px; color: black; background: transparent; }
QCheckBox::indicator:unchecked { image: url(:/assets/images/checkBoxOff.svg); }
QCheckBox::indicator:unchecked:disabled { image: url(:/assets/images/checkBoxOffDisabled.svg); }
QCheckBox::indicator:checked { image: url(:/assets/images/checkBoxOn.svg); }
QCheckBox::indicator:checked:disabled { image: url(:/assets/images/checkBoxOnDisabled.svg); }
QMessageBox { color: black; background-color: white; }
QMenu { color: black; background-color: white; }
QMenu::item::selected { background-color: #e8e8e8; }
InfoDialog { color: black; background-color: white }
LinkPreview { color: black; background-color: white }
SettingsForm QLineEdit { padding: %38px; border: 1px solid %10; border-radius: %12px; background: white }
SettingsForm QLineEdit#keywordLineEdit { border: 1px solid %22; }
SettingsForm LineEditNote { border-width: 1px; padding: %38px; border-radius: %12px; }
SettingsForm QComboBox { padding: %38px; background-color: white; border: 1px solid %10 }
SettingsForm QComboBox::drop-down { border: 0px solid none }
SettingsForm QComboBox::down-arrow { left: %37px; width: %36px; height: %36px; border: 0px solid none }
SettingsForm QComboBox::down-arrow { image: url(:/assets/images/FontelloDirDown.png); }
SettingsForm QComboBox::down-arrow:disabled { image: url(:/assets/images/FontelloDirDownDisabled.png); }
SettingsForm QCheckBox, QRadioButton { spacing: %40px }
SettingsForm #systemSettingsLabel, SettingsForm #interfaceSettingLabel, SettingsForm #hotkeySettingLabel, SettingsForm #screenshotAndVideoSettingLabel, SettingsForm #troubleshootingLabel { font-family: \"Open Sans\"; font-size: %42px; font-weight: 500; }
SettingsForm QCheckBox, SettingsForm QRadioButton, SettingsForm QLabel, SettingsForm QComboBox, SettingsForm QLineEdit, SettingsForm KeySequenceEditFocused, SettingsForm QPushButton { font-family: \"Arial\"; font-weight: 400; font-size: %41px; }
SettingsForm QCheckBox, SettingsForm QRadioButton { margin-top: %43px; margin-bottom: %43px; }
SettingsForm #scaleWidget QRadioButton { spacing: %44px; }
QFileDialog { background-color: white; }
QFileDialog QWidget { background-color: white; }
QFileDialog QPushButton { background-color: %13; border-width: 0px; }
QFileDialog QPushButton:checked { background-color: %14; }
QFileDialog QPushButton:checked { background-color: %14; }
QFileDialog QPushButton:hover:!checked { background-color: %14; }
)";

QSize square(int side) { return QSize(side, side); }

// Alpha first, lower-case hex digits: "#ffdedede".
QString colourText(const QColor& colour) { return colour.name(QColor::HexArgb); }

int even(int value) { return int(UiMetrics::roundUpToEven(unsigned(value))); }

// A font small enough to round one unit to nothing would otherwise hide the borders.
int borderWidth() { return std::max(UiMetrics::size(1), 1); }

} // namespace

int UiMetrics::size(int k) { return qRound(k * basePixelSize / 15.0); }

unsigned UiMetrics::roundUpToEven(unsigned n) { return n + (n & 1u); }

void UiMetrics::computeSizes()
{
    s1 = size(1), s2 = size(2), s3 = size(3), s4 = size(4), s5 = size(5);
    s6 = size(6), s7 = size(7), s8 = size(8), s9 = size(9), s10 = size(10);
    s11 = size(11), s12 = size(12), s13 = size(13), s14 = size(14), s15 = size(15);
    s16 = size(16), s17 = size(17), s18 = size(18), s19 = size(19), s20 = size(20);
    s25 = size(25), s30 = size(30), s40 = size(40), s50 = size(50);
    s90 = size(90), s100 = size(100), s180 = size(180), s250 = size(250);

    evenS10 = even(size(10));
    cornerRadius = size(3);
    rowCornerRadius = size(4);
    const int avatar = size(33);
    avatarSize = square(avatar);
    iconFontSize = (2 * avatar) / 3;
    int button = qRound(3 * avatar * 0.5);
    if ((button - avatar) % 2 != 0)
        ++button;
    avatarButtonSize = square(button);
    avatarButtonSpan = button + size(18);
    const int propertyIcon = (iconFontSize * 64) / 40;
    propertyIconSize = square(propertyIcon);
    editorButtonSize = square(propertyIcon);
    contentWidth = size(915) + 2 * size(20) - 2 * size(38);
    discussionColumnWidth = contentWidth;
    ticketsContentWidth = contentWidth;
    mainFormContentWidth = contentWidth;
    mainWindowSize = QSize(size(1032), size(820));
    listIconSize = square(size(32));
    taskTitleIconSize = square(size(22));
    thumbnailSize = square(size(100));
    idleProgressSize = square(size(80));
    minimalBarIconSize = square(size(16));
    lineEditBorderWidth = borderWidth();
    editorBorderWidth = borderWidth();
    editorControlsMargin = 2 * size(8);
    noMargin = 0;
    paintedObjectMargin = size(15);
    selectionHintFontSize = size(15);
    onlineMarkSize = size(12);

    ticketRow = {size(3), size(4), size(6), size(8), size(12), size(15), size(18),
                 size(20), size(24), size(25), size(30), size(38), -1};
    commentMediaS3 = size(3);
    minimalBar = {square(size(100)), size(4), size(8), size(22), size(25), size(45), size(330)};
    editor = {size(3), size(5), size(12), size(40), size(56), size(100)};
    loginFormS305 = size(305);
    lineEditNoteS15 = size(15);
    dropMenuS6 = size(6);
    animatedLabelS100 = size(100);
    mainWindowS425 = size(425);
    mainFormS17 = size(17);
    fullScreenDisplayS36 = size(36);
    commentToolBarS15 = size(15);
    iconDelegateS2 = size(2);
}

void UiMetrics::init()
{
    computeSizes();

    const int scale = Settings::storedScaleFactor();
    scaleRatio = scale / 100.0;
    scalePercent = qRound(100 * scaleRatio);
    mediaMaxSize = qRound(565 * scaleRatio);
    minMediaSide = qRound(scaleRatio * 100);

    timerOnlineColor = QColor(0x589ae8);
    onlineColor = UiPalette::drawGreen;
    commentRowBackground = QColor(0xfbfbfb);

    const int sliderGroove = even(size(5));
    const int sliderHandle = even(size(12));
    // Missing percentages take no step.
    const int settingsFontSize = size(scaleTable.value(scale, 0) + 10);

    // Marker values in order, %1 first.
    const QStringList values = {
        QString::number(size(26)),                      // %1
        QString::number(size(3)),                       // %2
        QString::number(size(8)),                       // %3
        QString::number(size(26)),                      // %4
        QString::number(size(8)),                       // %5
        QString::number(size(3)),                       // %6
        QString::number(size(9)),                       // %7
        QString::number(borderWidth()),                 // %8
        QString::number(size(3)),                       // %9
        colourText(UiPalette::borderColor),             // %10
        QString::number(size(15)),                      // %11
        QString::number(size(3)),                       // %12
        colourText(UiPalette::selectionColor),          // %13
        colourText(UiPalette::buttonHoverColor),        // %14
        QString::number(size(30)),                      // %15
        QString::number(size(10)),                      // %16
        QString::number(size(10)),                      // %17
        QString::number(size(3)),                       // %18
        QString::number(size(4)),                       // %19
        QString::number(size(20)),                      // %20
        QString::number(borderWidth()),                 // %21
        colourText(UiPalette::borderColor),             // %22
        colourText(UiPalette::panelBackgroundColor),    // %23
        QString::number(sliderGroove),                  // %24
        QString::number(size(2)),                       // %25
        QString::number(sliderHandle),                  // %26
        QString::number((sliderHandle - sliderGroove) / 2), // %27: the handle overhangs the groove evenly
        QString::number(size(3)),                       // %28
        QString::number(size(3)),                       // %29
        QString::number(size(14)),                      // %30
        QString::number(size(3)),                       // %31
        QString::number(size(3)),                       // %32
        QString::number(size(3)),                       // %33
        colourText(UiPalette::editorControlsColor),     // %34
        QString::number(size(3)),                       // %35
        QString::number(size(14)),                      // %36
        QString::number(-size(5)),                      // %37: the arrow sits left of its place
        QString::number(size(8)),                       // %38
        QString::number(size(12)),                      // %39
        QString::number(settingsFontSize),              // %40
        QString::number(settingsFontSize & ~1),         // %41
        QString::number(size(16)),                      // %42
        QString::number(size(3)),                       // %43
        QString::number(size(4)),                       // %44
        QString::number(size(20)),                      // %45
    };
    QString sheet = QString::fromLatin1(kStyleSheetTemplate);
    for (const QString& value : values)
        sheet = sheet.arg(value);
    appStyleSheet = sheet;
}

// Until start-up measures the font, readers get the sizes of the 15 px design. After every
// definition above, so the metrics exist when they are written.
const bool UiMetrics::designSizesReady = (UiMetrics::computeSizes(), true);
