#pragma once

#include "comments/CommentItem.h"

#include <QHash>
#include <QSet>
#include <QSize>
#include <QString>

class CommentAudioLabel;
class CommentVideoLabel;
class QFrame;
class QWidget;

// The inline players of a discussion: one real widget per video or voice-message row
// (CommentVideoLabel, CommentAudioLabel), children of the list's viewport that the row delegate
// places over the painted rows. A player is made on its row's first paint and kept under the
// row's key (CommentItem::key: its comment and section), so no other comment's section can reach
// it, until `deleteAll`.
//
// Also measures a voice-message row with one hidden strip, so that measuring makes no player.
// GUI thread only.
class CommentMediaWidgets
{
public:
    CommentMediaWidgets() = default;
    ~CommentMediaWidgets();
    CommentMediaWidgets(const CommentMediaWidgets&) = delete;
    CommentMediaWidgets& operator=(const CommentMediaWidgets&) = delete;

    QFrame* widget(const CommentItem& item) const { return m_widgets.value(item.key()); }
    QFrame* widget(const QString& key) const { return m_widgets.value(key); }
    CommentVideoLabel* video(const CommentItem& item) const;
    int count() const { return m_widgets.size(); }

    // The row's video player, made on `viewport` with the poster for a box of `box` (rounded by
    // `radius` at `corners`, at `dpr`) when it has none; *created tells which. The row must have
    // a file.
    CommentVideoLabel* videoFor(const CommentItem& item, QWidget* viewport, const QSize& box, int radius, int corners,
                                qreal dpr, bool* created);
    // The row's voice-message strip, made on `viewport` when it has none.
    CommentAudioLabel* audioFor(const CommentItem& item, QWidget* viewport);

    // Where the posters it starts downloading are noted, so that whoever owns the rows can
    // give them up (ImageDownloader::cancel); null: nowhere.
    void setDownloadLog(QSet<QString>* log) { m_downloadLog = log; }

    // Deletes every player (later, as Qt objects are). A video lent to a full-screen viewer is
    // taken back first.
    void deleteAll();

    // The height of a voice-message row's strip.
    int audioHeight() const;

    // "mm:ss" of a duration in milliseconds.
    static QString durationText(int ms);

private:
    // Replaces whatever widget the key holds.
    void put(const QString& key, QFrame* widget);

    QHash<QString, QFrame*> m_widgets;
    mutable CommentAudioLabel* m_measuringAudioLabel = nullptr;
    QSet<QString>* m_downloadLog = nullptr;
};
