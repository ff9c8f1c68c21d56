#pragma once

#include <QFrame>
#include <QPixmap>
#include <QPointer>

class CommentCreateAttachmentAPI;
class FontelloButton;
class InteractiveViewer;
class QProgressBar;
class QPushButton;

// One file the composer uploads: a cancel button and a progress bar labelled with the file's
// name, following the request's upload progress. Two forms:
// - simple (the composer's list of attachments): the two controls only; cancelling closes and
//   deletes the widget;
// - inline (a picture or video in the composer's text, where the widget sits in the document as
//   an attachment object): once the upload has finished (`updateVideo`), the picture or video
//   with its caption editor (InteractiveViewer) takes the controls' place; its cancel button
//   only hides the widget and says `cancelled`, and the picture's close button hides it and
//   says `hided` with the caption.
// A failed upload is shown by its owner (`setFailed`): the bar names the reason and a "Retry"
// button asks for another upload (`retryRequested`), which the owner starts with `setRequest`;
// the cancel button removes the attachment in every state. The progress follows 64-bit byte
// counts. Destroying the widget while its request still exists aborts the upload. GUI thread
// only.
class AttachWidget : public QFrame
{
    Q_OBJECT
public:
    AttachWidget(const QString& name, const QPointer<CommentCreateAttachmentAPI>& api, QWidget* parent, bool simple);
    ~AttachWidget() override;

    int id() const { return m_id; }
    void setId(int id) { m_id = id; }
    void setHintWidth(int width) { m_hintWidth = width; }
    int hintWidth() const { return m_hintWidth; }
    // The caption editor's first text (ignored when empty or without preview).
    void setText(const QString& text);
    // The caption as plain text; empty without preview.
    QString caption() const;

    QSize sizeHint() const override;

    QProgressBar* progressBar() const { return m_progressBar; }
    FontelloButton* cancelButton() const { return m_cancelButton; }
    QPushButton* retryButton() const { return m_retryButton; }
    bool isFailed() const { return m_failed; }

    // A new upload of the file (a retry): the bar starts again and follows `api`.
    void setRequest(const QPointer<CommentCreateAttachmentAPI>& api);
    // The file is being made ready before its upload (a pasted picture encoded): the bar says so.
    void setPreparing();
    // The upload failed: the bar says why, "Retry" shows.
    void setFailed(const QString& reason);
    InteractiveViewer* viewer() const { return m_viewer; }
    CommentCreateAttachmentAPI* api() const;

    // The preview box of a picture: landscape pictures wider than 11/16 of the discussion column
    // and anything narrower than the smallest media side are fitted, at the stored interface
    // scale.
    static QSize previewBox(const QSize& picture);

signals:
    void cancelled();
    void retryRequested();
    void hided(const QString& str);
    void lostFocus();
    void pixmapDownloaded(const QPixmap& pixmap);

public slots:
    void uploadProgress(qlonglong bytesSent, qlonglong bytesTotal);
    void setUploadFinished(const QString& mime);
    void cancel();
    // Shows the uploaded file in the preview: `url` the file, `thumbUrl` the picture shown;
    // a non-empty `baseName` makes it a video. Nothing in the simple form.
    void updateVideo(const QString& url, const QString& thumbUrl, const QString& baseName = QString());

private slots:
    void setupPixmap(const QPixmap& pixmap);

private:
    void showBar(const QString& text);

    QString m_name;
    QProgressBar* m_progressBar;
    QPointer<CommentCreateAttachmentAPI> m_api;
    InteractiveViewer* m_viewer = nullptr;
    int m_hintWidth;
    int m_id = -1;
    FontelloButton* m_cancelButton = nullptr;
    QPushButton* m_retryButton = nullptr;
    bool m_failed = false;
};
