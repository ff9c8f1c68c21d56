#pragma once

#include "widgets/ClickableLabel.h"

#include <QPixmap>
#include <QSet>
#include <QTimer>

class BaseAPI;

// A small icon that shows a refresh glyph while idle and a turning spinner, disabled, while work
// it was told about runs: requests handed to `trackRequest` and every download of the shared
// image downloader. It stops 100 ms after the last tracked work ended, so work that follows at
// once keeps it turning without a flicker. The enter/exit slots use the sending object, so reach
// them through connections. GUI thread only.
class SyncButton : public ClickableLabel
{
    Q_OBJECT
public:
    explicit SyncButton(QWidget* parent = nullptr);

    void trackRequest(BaseAPI* request);
    // Shown at once while idle, otherwise when the animation stops.
    void setButtonEnabled(bool enabled);
    bool isAnimating() const { return m_animationTimer.isActive(); }
    void updateIcon() { drawIdleIcon(); }
    int angle() const { return m_angle; }

    // Half of a size: each side halved, halves rounded up.
    static QSize halfSize(const QSize& size);
    // The square button side: round(1.5 * s(33)), plus one when it differs from s(33) by an odd
    // number, so the icon centres on whole pixels.
    static QSize buttonSize();

signals:
    void started();
    void finished();

public slots:
    void enterAnimation();
    void exitAnimation();
    void stopAnimation();

protected:
    void changeEvent(QEvent* event) override;

private:
    void animationStep();
    void drawIdleIcon();

    QPixmap m_idlePixmap;
    QTimer m_animationTimer;
    int m_angle = 0;
    QSet<QObject*> m_senders;
    bool m_enabledState = true;
};
