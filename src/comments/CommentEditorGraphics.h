#pragma once

#include "comments/InlineVideoLabel.h"

class FontelloButton;

// The picture or video of an attachment preview in the composer (InteractiveViewer): a close
// button (`closed`) and a caption button (`caption`) show over it while the mouse is there. A
// picture opens the full-screen image viewer on click; a video (`showAsVideo`) plays in place
// (InlineVideoLabel). `caption` also comes once by itself, at the first resize, which opens the
// caption editor when the preview is first laid out. GUI thread only.
class CommentEditorGraphics : public InlineVideoLabel
{
    Q_OBJECT
public:
    explicit CommentEditorGraphics(QWidget* parent = nullptr);

    void setUrl(const QString& url);
    void showAsVideo();
    bool isVideo() const { return m_isVideo; }
    FontelloButton* closeButton() const { return m_closeButton; }
    FontelloButton* captionButton() const { return m_captionButton; }

public slots:
    void startPlay() override;
    void displayFullScreen() override;

signals:
    void closed();
    void caption();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    FontelloButton* m_closeButton;
    FontelloButton* m_captionButton;
    bool m_isVideo = false;
    bool m_captionPending = true;
};
