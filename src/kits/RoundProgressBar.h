#pragma once

#include <QWidget>

// A round progress ring: a faint full circle as the track, an arc in the palette's highlight
// colour from twelve o'clock clockwise for the share of the range reached, and the value as text in
// the middle. The window colour fills the widget behind it. GUI thread only.
class RoundProgressBar : public QWidget
{
    Q_OBJECT
public:
    explicit RoundProgressBar(QWidget* parent = nullptr);

    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    double value() const { return m_value; }

    // "%v" the value, "%p" the percentage, "%m" the span of the range; empty shows no text.
    void setFormat(const QString& format);
    QString format() const { return m_format; }
    void setDecimals(int decimals);
    // Width of the track circle and of the progress arc.
    void setOutlinePenWidth(double width);
    void setDataPenWidth(double width);

    // The text the ring shows for its current value.
    QString valueText() const;

    QSize sizeHint() const override;

public slots:
    void setRange(double minimum, double maximum);
    void setMinimum(double minimum);
    void setMaximum(double maximum);
    // Clamped to the range.
    void setValue(double value);
    void setValue(int value) { setValue(double(value)); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_minimum = 0;
    double m_maximum = 100;
    double m_value = 0;
    QString m_format = QStringLiteral("%p%");
    int m_decimals = 1;
    double m_outlinePenWidth = 1;
    double m_dataPenWidth = 1;
};
