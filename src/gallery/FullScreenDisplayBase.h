#pragma once

#include <QDateTime>
#include <QPointer>
#include <QWidget>

class ClickableLabel;
class GlobalHotKey;
class QLabel;
class User;

// The dark, rounded, frameless window that pictures and videos open in, floating above
// everything: a ToolTip window over the whole screen under the cursor, or a Popup window
// centred on it. It shows the author (avatar with online ring, name, date) top left, a close
// button and optionally a download button top right, closes on Escape (a global hot key it holds
// while shown, and the key itself), and reports left clicks. It deletes itself when closed; while
// it exists Globals holds it as the open full-screen viewer. One viewer is shown at a time: a new
// one closes the one before.
//
// A window manager never gives a ToolTip window the keyboard, so while shown the viewer grabs
// it: the keys the viewers and their openers handle (Space, Left, Right) reach it whatever
// window is in front. GUI thread only.
class FullScreenDisplayBase : public QWidget
{
    Q_OBJECT
public:
    FullScreenDisplayBase(qint64 authorId, const QDateTime& date, QWidget* parent,
                          bool downloadButton, bool toolTipWindow);
    ~FullScreenDisplayBase() override;

    // The date read as a wall-clock time of the company's time zone, shown in local time.
    static QDateTime toLocalDisplayTime(const QDateTime& date);
    // `name` with path separators and the characters file systems refuse replaced by "_".
    static QString safeFileName(const QString& name);

    qint64 authorId() const { return m_authorId; }
    bool isToolTipWindow() const { return m_toolTipWindow; }
    bool hasKeyboardGrab() const { return m_keyboardGrabbed; }
    GlobalHotKey* escapeHotkey() const { return m_escapeHotkey; }
    QLabel* avatarLabel() const { return m_avatarLabel; }
    // Null until the author is known.
    QLabel* authorLabel() const { return m_authorLabel; }
    ClickableLabel* closeButton() const { return m_closeButton; }
    // Null without the download button.
    ClickableLabel* downloadButton() const { return m_downloadButtonLabel; }

signals:
    void clicked();
    void downloadSig();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private slots:
    void onDownloadClicked();
    void setAvatarOnline();

private:
    void showAuthor(User* user);
    void grabKeys();
    void releaseKeys();

    GlobalHotKey* m_escapeHotkey = nullptr;
    bool m_downloadButton;
    qint64 m_authorId;
    QLabel* m_avatarLabel;
    QDateTime m_date;
    bool m_toolTipWindow;
    QLabel* m_authorLabel = nullptr;
    ClickableLabel* m_closeButton = nullptr;
    ClickableLabel* m_downloadButtonLabel = nullptr;
    bool m_keyboardGrabbed = false;
    int m_grabTries = 0;
};
