#pragma once

#include <QPushButton>

class QTimer;

// The record toolbar's start button: a red disc labelled "REC" that empties clockwise over the
// countdown before it reports the start; a second click starts at once. GUI thread only.
class StartRecordButton : public QPushButton
{
    Q_OBJECT
public:
    explicit StartRecordButton(QWidget* parent);

    int angle() const { return m_angle; }
    double interval() const { return m_interval; }
    bool isCounting() const;
    QTimer* timer() const { return m_timer; }
    QString hint() const { return m_hint; }

public slots:
    // Stops a countdown without reporting and takes the new length in seconds.
    void changeInterval(double interval);

signals:
    // Always 4, the toolbar's "start" index.
    void startRecord(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onClicked();
    void onTick();
    void finish();

    QString m_hint;
    int m_angle = 360;
    double m_interval = 0.5;
    QTimer* m_timer = nullptr;
};
