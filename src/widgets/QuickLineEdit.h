#pragma once

#include <QColor>
#include <QLineEdit>
#include <QPointF>
#include <QSet>

class ClickableLabel;
class QEvent;

// A one-line editor for editing a text in place, with an accept mark inside its right edge.
// While it has focus, a press on the mark or on a "finish" object, or Return, emits
// `editFinished`; Escape, focus moving to another widget of the program, or a press anywhere
// else (except on "ignored" objects) emits `editCancelled`. Deactivation of the whole window
// keeps the edit open. Each press is judged once, even when it travels up to the ancestors of
// the widget under the pointer. The owner reads the text itself. GUI thread only.
class QuickLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit QuickLineEdit(QWidget* parent = nullptr);

    void addFinishObject(QObject* object);
    void addIgnoredObject(QObject* object);
    // Polishes at once, so the mark is placed for the new font and padding.
    void applyStyleSheet(const QString& styleSheet);
    void setAcceptButtonColors(const QColor& background, const QColor& hoverBackground);
    void showAcceptButton();
    void hideAcceptButton();
    ClickableLabel* acceptButton() const { return m_acceptButton; }

signals:
    void editFinished();
    void editCancelled();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void onAppMousePressed(QObject* watched, const QEvent* event);

private:
    // Side of the mark and the gap around it.
    int markSide() const;
    static int gap();
    void updateAcceptButton();

    // A press a widget leaves unaccepted is delivered, and reported, again to each of its
    // ancestors; one press gets one decision, made for the widget that got it first.
    struct PressId {
        ulong timestamp = 0;
        QPointF screenPos;
        int button = 0;
        bool operator==(const PressId& other) const
        {
            return timestamp == other.timestamp && screenPos == other.screenPos && button == other.button;
        }
    };
    PressId m_lastPress;

    ClickableLabel* m_acceptButton;
    QSet<QObject*> m_finishObjects;
    QSet<QObject*> m_ignoredObjects;
};
