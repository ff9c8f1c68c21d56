#pragma once

#include <QColor>
#include <QString>

// The program's named colours and a few shared strings, so each is defined in one place.
// Constructed before main() runs and never changed; safe to read from any thread after that.
class UiPalette
{
public:
    // Accent of push buttons, selections and thumbnail frames.
    static const QColor selectionColor;
    static const QColor buttonHoverColor;
    // Borders of line edits, drop-downs and editors; separators.
    static const QColor borderColor;
    static const QColor panelBackgroundColor;
    static const QColor editorControlsColor;
    static const QColor backgroundColor;
    static const QColor hoverBackgroundColor;
    // Default colour of icon-font glyphs.
    static const QColor iconColor;

    // Initials placeholders: users get their own disc colour.
    static const QColor initialsTextColor;
    static const QColor initialsBackgroundColor;
    static const QColor userInitialsBackgroundColor;

    static const QColor badgeColor;
    static const QColor badgeTextColor;
    static const QColor unreadBadgeColor;
    static const QColor warningColor;

    static const QColor taskBarTrackingColor;
    static const QColor taskBarTrackingTextColor;
    static const QColor taskBarIdleColor;
    static const QColor taskBarIdleTextColor;

    static const QColor ticketRowTextColor;
    static const QColor ticketRowAccentColor;
    static const QColor ticketRowMutedColor;

    static const QColor minimalBarColor;
    static const QColor linkColor;
    static const QColor linkHoverColor;
    static const QColor buttonLabelColor;
    static const QColor noteTextColor;
    static const QColor noteColor;

    static const QColor loginBorderColor;
    // Border of a sign-in field whose input was refused.
    static const QColor loginErrorColor;
    static const QColor loginBackgroundColor;
    static const QColor loginLinkColor;

    // Filled rectangles of the discussion rows.
    static const QColor commentHighlightColor;
    static const QColor commentSelectedColor;
    static const QColor commentMarkedColor;
    static const QColor audioLabelColor;

    // One colour per tool button of the capture toolbar.
    static const QColor drawRed;
    static const QColor drawOrange;
    static const QColor drawYellow;
    static const QColor drawBlue;
    static const QColor drawGreen;
    static const QColor drawLime;
    static const QColor drawBlack;
    static const QColor drawMagenta;
    static const QColor drawWhite;

    static const QString jpegMimeType;
    // The extension of screenshot file names.
    static const QString jpgFormat;
    static const QString startTrackingText;
    static const QString stopTrackingText;
    // Fixed: settings key of the stored screenshot consent.
    static const QString agreeToScreenshotKey;
    // The company's screenshot statistics page; %1 is the company's part of the host name.
    static const QString screenshotStatsUrl;
    static const QString selectAreaHint;
    static const QString hintFontFamily;

    // Runs once during static initialisation; nothing else calls it. Fills what the constants
    // above cannot hold themselves: the interface-scale table of UiMetrics.
    static void init();
};
