#pragma once

#include <QFrame>

class CommentEditorGraphics;
class ViewerTextEdit;

// An uploaded picture or video of the composer with its caption editor under it: framed yellow
// while the mouse is over it and blue while the caption is edited. The caption editor opens by
// itself when the preview is first laid out, is never wider than the picture, and closes when it
// is empty and the focus or the mouse leaves. `text` is the caption the comment carries.
// GUI thread only.
class InteractiveViewer : public QFrame
{
    Q_OBJECT
public:
    explicit InteractiveViewer(QWidget* parent = nullptr);
    ~InteractiveViewer() override;

    // The caption as plain text.
    QString text() const;
    // A non-empty text is put into the caption editor when it is first shown; an empty one is
    // ignored.
    void setText(const QString& text);

    CommentEditorGraphics* graphics() const { return m_graphics; }
    ViewerTextEdit* captionEdit() const { return m_captionEdit; }
    bool isHovered() const { return m_hovered; }
    bool isEditing() const { return m_editing; }

signals:
    void lostFocus();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void toggleCaption();

    CommentEditorGraphics* m_graphics;
    bool m_hovered = false;
    bool m_editing = false;
    ViewerTextEdit* m_captionEdit;
    // The filters on the caption editor, taken off before the children go (the editor loses
    // the focus as it is deleted).
    QList<QObject*> m_captionFilters;
};
