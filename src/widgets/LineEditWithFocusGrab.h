#pragma once

#include <QLineEdit>

// A frameless field for a pixel size. A click inside starts an edit that clears the field and
// grabs the keyboard; finishEditing accepts a number from the minimum size to 7999 or restores
// the previous value. Nothing else ends an edit: the owner decides when to call finishEditing.
// GUI thread only.
class LineEditWithFocusGrab : public QLineEdit
{
    Q_OBJECT
public:
    explicit LineEditWithFocusGrab(QWidget* parent = nullptr);

    bool isGrabbing() const { return m_grabbing; }
    // The number shown, clamped to the accepted range; during an edit (empty text) the previous
    // value's.
    int value() const;
    void finishEditing();

    // The smallest accepted size: the UI metric of 10 units rounded up to even.
    static int minimumValue();
    // Values of 8000 and more do not fit the field's four digits' meaning.
    static constexpr int kValueLimit = 8000;

signals:
    void mouseClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    static bool inRange(int value);
    void updateStyle();

    bool m_grabbing = false;
    QString m_previousText;
};
