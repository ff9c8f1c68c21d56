#pragma once

#include <QSize>
#include <QWidget>

class ClickableLabel;
class LineEditWithFocusGrab;
class QFrame;
class QLabel;

// The strip beside the capture selection that shows its width and height, takes a typed size
// and carries the size lock. The lock and the locked size outlive the overlay for the program's
// run: they are handed to Globals on every click of the lock and when the entry is destroyed, and
// read back at construction. Typed numbers below the minimum edit size are not reported; numbers
// past the screens are cut to them. Sizes go in and out in the overlay's logical pixels; the
// fields show and take them at the shown ratio (a recording's device pixels, the size of its
// file). Tab (or Shift+Tab) in a field being typed into ends its edit and starts the other's, as
// a click on the other does. GUI thread only.
class InputFrameSizeLocker : public QWidget
{
    Q_OBJECT
public:
    // `parent` is the capture overlay; it takes the focus whenever a field ends its edit.
    explicit InputFrameSizeLocker(QWidget* parent);
    ~InputFrameSizeLocker() override;

    bool isLocked() const { return m_locked; }
    // The lock's flag and look only; Globals is left alone.
    void setLocked(bool locked);
    // Shows the size; a field being typed into keeps what is typed and shows its number once the
    // edit ends (the overlay may make the area another size than the one typed).
    void setSize(const QSize& size);
    QSize size() const;
    // The fields show sizes times `ratio` (1 at construction); the size shown stays.
    void setShownRatio(double ratio);
    // Lifts a lock for the rest of this entry's life (a stored picture's size replaces the
    // locked one); the entry locks Globals again when it is destroyed.
    void setSizeAndUnlock(const QSize& size);
    // Ends the fields' edits unless `position` (overlay coordinates) lies on one of them.
    void finishEditingOutside(const QPoint& position);
    // Ends the fields' edits: each shows the size the area took.
    void finishEditing();

    LineEditWithFocusGrab* widthField() const { return m_width; }
    LineEditWithFocusGrab* heightField() const { return m_height; }
    ClickableLabel* lockLabel() const { return m_lock; }

signals:
    void sizeEdited(const QSize& size);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onLockClicked();
    void showLock(bool locked);
    void onTyped(LineEditWithFocusGrab* field, const QString& text);

    QFrame* m_scaler = nullptr;
    LineEditWithFocusGrab* m_width = nullptr;
    QLabel* m_asterisk = nullptr;
    LineEditWithFocusGrab* m_height = nullptr;
    ClickableLabel* m_lock = nullptr;
    bool m_locked = false;
    bool m_lockSuspended = false;
    double m_ratio = 1.0;
    // The size last given to setSize.
    QSize m_size;
    // What setSize gave a field while it was being typed into; -1 for nothing.
    int m_pendingWidth = -1;
    int m_pendingHeight = -1;
};
