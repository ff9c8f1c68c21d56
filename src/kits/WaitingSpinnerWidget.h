#pragma once

#include <QColor>
#include <QPointer>
#include <QTimer>
#include <QWidget>

// A busy indicator: a ring of fading lines that turns while work runs. Built on a parent it can
// centre itself on that parent (and follow its resizes) and disable the parent while it turns, so
// a busy button or viewer cannot be clicked twice. Without a parent it is a small frameless window.
// Hidden while stopped. GUI thread only.
class WaitingSpinnerWidget : public QWidget
{
    Q_OBJECT
public:
    explicit WaitingSpinnerWidget(QWidget* parent = nullptr, bool centerOnParent = true,
                                  bool disableParentWhenSpinning = true);

    void setColor(const QColor& color);
    void setRoundness(qreal roundness);        // 0 (square line ends) to 100 (round)
    void setMinimumTrailOpacity(qreal opacity); // percent
    void setTrailFadePercentage(qreal percent);
    void setRevolutionsPerSecond(qreal revolutions);
    void setNumberOfLines(int lines);
    void setLineLength(int length);
    void setLineWidth(int width);
    void setInnerRadius(int radius);

    QColor color() const { return m_color; }
    qreal roundness() const { return m_roundness; }
    qreal minimumTrailOpacity() const { return m_minimumTrailOpacity; }
    qreal trailFadePercentage() const { return m_trailFadePercentage; }
    qreal revolutionsPerSecond() const { return m_revolutionsPerSecond; }
    int numberOfLines() const { return m_numberOfLines; }
    int lineLength() const { return m_lineLength; }
    int lineWidth() const { return m_lineWidth; }
    int innerRadius() const { return m_innerRadius; }
    bool isSpinning() const { return m_spinning; }
    // The line drawn brightest; advances by one each tick.
    int currentLine() const { return m_currentLine; }

public slots:
    void start();
    void stop();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rotate();
    void updateSize();
    void updateTimerInterval();
    void updatePosition();
    qreal lineOpacity(int distance) const;

    QColor m_color = Qt::black;
    qreal m_roundness = 100.0;
    qreal m_minimumTrailOpacity = 15.0;
    qreal m_trailFadePercentage = 70.0;
    qreal m_revolutionsPerSecond = 1.0;
    int m_numberOfLines = 12;
    int m_lineLength = 8;
    int m_lineWidth = 3;
    int m_innerRadius = 8;

    QTimer m_timer;
    int m_currentLine = 0;
    bool m_spinning = false;
    bool m_centerOnParent;
    bool m_disableParentWhenSpinning;
    // The parent this spinner disabled itself; only that one is enabled again on stop, so a parent
    // its owner disabled for its own reasons stays disabled.
    QPointer<QWidget> m_disabledParent;
};
