#pragma once

#include "comments/InlineVideoLabel.h"

#include <QDateTime>
#include <QRect>

// The inline video of a discussion row (and the main form's free-standing full-screen video):
// the poster with its play symbol, a duration pill while the mouse is over the label and no strip
// exists yet, corners rounded as the row asks, playback in place (InlineVideoLabel). The
// full-screen viewer shows the comment's author and date.
//
// The row delegate deletes its labels when it drops its stores; `resetOnUpdate`, which it emits
// first, stops the video and closes a full-screen viewer opened from this label. A label deleted
// without it (deleteMediaWidgets, the main form's widget tree) takes its player back from the
// viewer all the same. GUI thread only.
class CommentVideoLabel : public InlineVideoLabel
{
    Q_OBJECT
public:
    CommentVideoLabel(QString url, qint64 authorId, const QDateTime& date, QWidget* parent);
    explicit CommentVideoLabel(QWidget* parent = nullptr);
    ~CommentVideoLabel() override;

    // A hidden label of `parent` that plays the video full screen as soon as the media backend
    // is up (at once when it is); the label goes when its viewer closes, or at once when the
    // video has no web address. Returns the label (its viewer: `fullScreenViewer`); asked again
    // for the same address while that label still opens or shows it, returns that label.
    static CommentVideoLabel* playFullScreen(const QString& url, qint64 authorId, const QDateTime& date,
                                             QWidget* parent);

    void setVideo(const QString& url, qint64 authorId, const QDateTime& date);
    // "%1:%2" minutes and seconds, shown in the hover pill.
    void setDurationText(const QString& text);
    QString durationText() const { return m_durationText; }
    // Bits: 1 top-left, 2 top-right, 4 bottom-left, 8 bottom-right; 0 leaves the label square.
    void setRoundedCorners(int corners);
    int roundedCorners() const { return m_corners; }
    bool isHovered() const { return m_hovered; }
    qint64 authorId() const { return m_authorId; }
    QDateTime date() const { return m_date; }

public slots:
    void displayFullScreen() override;

signals:
    // Emitted by the row delegate right before it deletes the label.
    void resetOnUpdate();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void init();
    void updateMask();

    QLabel* m_durationLabel;
    QString m_durationText;
    bool m_hovered = false;
    qint64 m_authorId = -1;
    QDateTime m_date;
    QRect m_maskRect;
    int m_corners = 0;
};
