#pragma once

#include <QColor>
#include <QLabel>

class WaitingSpinnerWidget;

// A label that serves as a filled push button and can swap its text for a busy spinner while a
// request runs. The spinner disables the button while it turns. `clicked` on a release inside
// after a press with any button.
class ButtonLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ButtonLabel(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Null until the spinner is first needed.
    WaitingSpinnerWidget* spinner() const { return m_spinner; }

signals:
    void clicked();

public slots:
    // Keeps the text for stopSpinner; QLabel::setText called directly is not kept.
    void setText(const QString& text);
    void startSpinner();
    void stopSpinner();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void applyButtonStyle(const QColor& background);
    WaitingSpinnerWidget* ensureSpinner();

    bool m_pressed = false;
    QString m_text;
    WaitingSpinnerWidget* m_spinner = nullptr;
    QColor m_color;
    QColor m_hoverColor;
};
