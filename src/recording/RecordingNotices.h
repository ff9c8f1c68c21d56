#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QVector>

#include <optional>

class InfoDialog;

// A screen recording's notices (the microphone refused, the sound server silent) in the program's
// message window, which never lands in the recording: each is placed on the screens clear of the
// recorded area and its frame, moved when the area comes over it, and held until the recording
// ends where the screens have no room beside the area (a whole screen recorded, say).
//
// GUI thread only.
class RecordingNotices : public QObject
{
    Q_OBJECT
public:
    explicit RecordingNotices(QObject* parent = nullptr);
    // Shows the held notices.
    ~RecordingNotices() override;

    // A recording of `area` (global coordinates) begins.
    void recordingStarted(const QRect& area);
    // The recorded area as it is now.
    void setArea(const QRect& area);
    void show(const QString& text);
    // The recording ended: held notices are shown, and later ones at once.
    void recordingEnded();

    // Where a window whose frame is `frame` big goes so that it stays clear of `area` (the frame
    // painted around it and a margin included), whole on one of `screens` (their available
    // rectangles): in the middle of the widest room beside the area, on the area's screen if it
    // can. Its frame's top-left; nothing when no screen has the room.
    static std::optional<QPoint> clearPlace(const QSize& frame, const QRect& area, const QVector<QRect>& screens);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place(InfoDialog* dialog);

    QRect m_area;
    bool m_ended = false;
    QStringList m_held;
    QList<QPointer<InfoDialog>> m_dialogs;
};
