#pragma once

#include <QMap>
#include <QPushButton>

// The countdown length of the record toolbar: a white ring with the seconds; each click takes
// the next of 0.5, 1, 2 and 3 seconds and stores its index. GUI thread only.
class RecordIntervalButton : public QPushButton
{
    Q_OBJECT
public:
    explicit RecordIntervalButton(QWidget* parent);

    int intervalIndex() const { return m_intervalIndex; }
    QString intervalText() const { return m_intervals.value(m_intervalIndex); }
    QString hint() const { return m_hint; }
    // Takes the stored choice; an index outside 0–3 is stored as 0 again.
    void restoreInterval();

signals:
    void interval(double seconds);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onClicked();

    QString m_hint;
    int m_intervalIndex = 0;
    // Fixed: the stored index selects these lengths.
    QMap<int, QString> m_intervals;
};
