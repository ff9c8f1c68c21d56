#pragma once

#include <QColor>
#include <QHash>
#include <QSize>
#include <QString>

// Interface sizes scaled to the application font, and the application style sheet.
//
// Every size is designed for a 15 px application font; the UI metric of k units is
// size(k) = qRound(k * basePixelSize / 15). Start-up measures the font into basePixelSize and calls
// init() once, before any window is built; the stored metrics are written there and only read
// afterwards (from any thread). A new interface scale takes effect after a restart.
class UiMetrics
{
public:
    // Fills every stored metric, scaleRatio and appStyleSheet from basePixelSize and the stored
    // interface scale.
    static void init();

    static int size(int k);
    // An odd value grows by one, an even value stays.
    static unsigned roundUpToEven(unsigned n);

    // The pixel size of the application font measured at start-up.
    static int basePixelSize;
    // The stored interface-scale percentage / 100.
    static double scaleRatio;
    // Interface-scale percentage to the font step of the settings form; filled before main().
    static QHash<int, int> scaleTable;
    // Empty until init().
    static QString appStyleSheet;

    // General sizes: sN = size(N).
    static int s1, s2, s3, s4, s5, s6, s7, s8, s9, s10;
    static int s11, s12, s13, s14, s15, s16, s17, s18, s19, s20;
    static int s25, s30, s40, s50, s90, s100, s180, s250;

    static int evenS10;
    static int cornerRadius;
    static int rowCornerRadius;
    // Avatars and logos in lists and rows.
    static QSize avatarSize;
    // Pixel size of icon-font glyphs.
    static int iconFontSize;
    // Round avatar and company buttons; their side has the parity of the avatar's, so an avatar
    // centred in one sits on whole pixels.
    static QSize avatarButtonSize;
    static int avatarButtonSpan;
    static QSize propertyIconSize;
    static QSize editorButtonSize;
    static int contentWidth;
    // The width of the discussion column, which every discussion row and the composer take.
    static int discussionColumnWidth;
    static int ticketsContentWidth;
    static int mainFormContentWidth;
    static QSize mainWindowSize;
    static QSize listIconSize;
    static QSize taskTitleIconSize;
    static QSize thumbnailSize;
    static QSize idleProgressSize;
    static QSize minimalBarIconSize;
    // Never thinner than one pixel, however small the font.
    static int lineEditBorderWidth;
    static int editorBorderWidth;
    // The interface scale as a whole percentage.
    static int scalePercent;
    // Bounds of media widgets in comments (maximum width and height; half of it is their minimum
    // width).
    static int mediaMaxSize;
    // The smallest side of a picture or video preview: 100 at an interface scale of 100 %.
    static int minMediaSide;
    static int editorControlsMargin;
    static int noMargin;
    // By how much painted annotation objects enlarge their rectangles.
    static int paintedObjectMargin;
    // Font size of the "select area" hint.
    static int selectionHintFontSize;
    static QColor commentRowBackground;
    // Diameter of the online mark on avatars.
    static int onlineMarkSize;
    // Avatar rings: the user's timer runs / the user is online.
    static QColor timerOnlineColor;
    static QColor onlineColor;

    // Metrics of one owner each; a field sN is size(N).
    // Ticket rows and the ticket property combos.
    struct TicketRowMetrics {
        int s3, s4, s6, s8, s12, s15, s18, s20, s24, s25, s30, s38;
        // A fixed style-sheet number, not scaled.
        int minusOne;
    };
    static TicketRowMetrics ticketRow;
    // Comment media and the discussion painters.
    static int commentMediaS3;
    struct MinimalBarMetrics {
        QSize s100x100;
        int s4, s8, s22, s25, s45, s330;
    };
    static MinimalBarMetrics minimalBar;
    // The comment editor and the ticket creator (s3 the comment editor only; s56 also the base
    // editor and the file thumbnails of comments).
    struct EditorMetrics {
        int s3, s5, s12, s40, s56, s100;
    };
    static EditorMetrics editor;
    static int loginFormS305;
    static int lineEditNoteS15;
    static int dropMenuS6;
    // The animated label and the capture frame.
    static int animatedLabelS100;
    static int mainWindowS425;
    static int mainFormS17;
    static int fullScreenDisplayS36;
    static int commentToolBarS15;
    static int iconDelegateS2;

private:
    // Every stored size from basePixelSize alone.
    static void computeSizes();
    static const bool designSizesReady;
};
