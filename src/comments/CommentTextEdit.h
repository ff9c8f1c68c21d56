#pragma once

#include "comments/AttachmentData.h"

#include <QColor>
#include <QKeySequence>
#include <QMap>
#include <QPointer>
#include <QHash>
#include <QSet>
#include <QTextDocumentFragment>
#include <QTextEdit>

class AttachDocumentObject;
class AttachDocumentObjectLine;
class AttachWidget;
class CommentCreateAttachmentAPI;
class QWindow;

// The rich text input of both composers (the discussion's CommentEditor and the TicketCreator,
// through BaseEditor):
// - it grows and shrinks with its content between two height bounds and reports every height
//   (`heightChanged`), and paints a placeholder of its own while it is empty;
// - the chosen send key ("Enter"/"Return" or "Ctrl+Enter", keypad Enter too) is `editFinished`,
//   Shift+Enter a new paragraph, Shift+Tab `backTabPressed`;
// - attachment and rule objects (AttachDocumentObject, AttachDocumentObjectLine) sit in the
//   document, each alone in its block; arrow keys pass over them and Delete removes one whole;
// - pasted or dropped pictures and videos (.png, .jpg, .jpeg, .mp4; pasted image data as PNG)
//   become attachment objects showing an AttachWidget and are uploaded at once; each upload has
//   its record (`uploads`, keyed by an upload id that never repeats). Files are checked first
//   (AttachmentLimits: regular readable files up to 300 MiB, never waiting on what a path
//   names); a pasted picture is asked of the clipboard in one format (PNG first), and refused
//   when it does not arrive; pasted pictures over the pixel limit are refused from their header, the others are
//   decoded and encoded off the GUI thread while the preview says so. Refusals go out
//   through `refused`. A finished upload fills its record, also while its preview is hidden; a
//   failed one (an error, a time-out, a reply without file id or address) stays, its record and
//   preview saying so, until the user retries or removes it; the user's cancel removes it
//   silently. Other local files dropped or pasted are asked to be attached
//   (`attachFilesRequested`) instead of landing in the text as paths; other text comes in as
//   plain text, up to AttachmentLimits::kMaxTextLength characters in all.
// - `clearAll` empties the document, its objects, their widgets (aborting their uploads) and the
//   records.
// - `park` sets the document aside under a key (a draft), with its inline attachments: their
//   widgets wait hidden, uploads still running go on and fill their records, a failed one is
//   dropped from the draft. `restoreParked` puts the draft back into the emptied edit,
//   `dropParked` throws it away (aborting its uploads). `clearAll` leaves drafts alone.
//
// GUI thread only; uploads report back in it.
class CommentTextEdit : public QTextEdit
{
    Q_OBJECT
public:
    static constexpr int kNoHeight = 16777215;

    explicit CommentTextEdit(QWidget* parent = nullptr);
    ~CommentTextEdit() override;

    void setSendKeySequence(const QKeySequence& sequence) { m_sendKeySequence = sequence; }
    QKeySequence sendKeySequence() const { return m_sendKeySequence; }
    void setMaximumTextHeight(int height) { m_maximumTextHeight = std::min(height, kNoHeight); }
    void setMinimumTextHeight(int height) { m_minimumTextHeight = std::min(height, kNoHeight); }
    int maximumTextHeight() const { return m_maximumTextHeight; }
    int minimumTextHeight() const { return m_minimumTextHeight; }
    // `fontStyle` is a QFont::Style value.
    void setPlaceholder(const QString& text, int fontStyle, const QColor& color);
    QString placeholder() const { return m_placeholder; }

    // Upload id to the record of each inline attachment.
    const QMap<int, AttachmentData>& uploads() const { return m_uploads; }
    int uploadCounter() const { return m_uploadCounter; }
    AttachDocumentObject* attachObject() const { return m_attachObject; }
    AttachDocumentObjectLine* lineObject() const { return m_lineObject; }
    // The inline attachment widgets, in no order.
    QList<AttachWidget*> attachWidgets() const;

    // The media suffixes inserted inline.
    static bool isMediaFileName(const QString& fileName);

    // The comment HTML of the document (CommentHtmlWriter): text lines, rules and uploaded inline
    // attachments as sections, each inline attachment with its preview's caption. The document
    // holds the same text and objects afterwards, the cursor at its end.
    QString toCommentHtml();
    // Inline attachments in the document whose upload has not finished yet (failed ones too).
    int pendingUploads() const;
    // Inline attachments in the document whose upload failed.
    int failedUploads() const;
    // True while the edit itself rewrites its document (conversion, clearing): text changes then
    // are no edits of the user's.
    bool isRewriting() const { return m_rewriting > 0; }

    // Paste and drop, and the composer's own attaching of pictures and videos.
    void insertFromMimeData(const QMimeData* source) override;

    // Drafts (see above). Parking an empty edit keeps nothing; a key parked again replaces its
    // draft; key -1 of `dropParked` drops all.
    void park(int key);
    bool restoreParked(int key);
    void dropParked(int key);
    bool hasParked(int key) const { return m_parked.contains(key); }

public slots:
    void clearAll();
    void adjustSize();

signals:
    void editFinished();
    void heightChanged(int height);
    void backTabPressed();
    // Local files that are no picture or video, dropped or pasted: to be attached as files.
    void attachFilesRequested(const QStringList& paths);
    // Something the user put in was not taken: why, for the status line.
    void refused(const QString& message);
    // An inline attachment's upload failed: which and why in plain words, for the status line
    // (its preview says so too, with Retry).
    void uploadFailed(const QString& message);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // One inline attachment: from a local file (`data` null) or from PNG bytes; `preparing`
    // leaves the upload to `onPicturePrepared`. Its upload id.
    int insertAttachment(const QString& name, const QString& path, const QByteArray& data, bool preparing = false);
    void startUpload(int id, const QPointer<AttachWidget>& widget);
    // A pasted picture: refused from its size, or encoded to PNG off the GUI thread.
    void insertPicture(const QMimeData* source);
    void onPicturePrepared(int id, const QByteArray& png, const QString& error);
    void onRetry(int id, const QPointer<AttachWidget>& widget);
    AttachWidget* widgetOf(int id) const;
    // Whether `added` more characters (replacing the selection) stay within the text limit.
    bool fitsText(int added) const;
    // The position of the widget's own object character; -1 when the document holds none.
    int objectPosition(AttachWidget* widget) const;
    // Takes the attachment's block out of the document, when its object is still there; the
    // cursor where it was, or a null one.
    QTextCursor removeObjectBlock(AttachWidget* widget);
    void removeAttachment(int id, const QPointer<AttachWidget>& widget);
    void onHided(int id, const QPointer<AttachWidget>& widget, const QString& text);
    void onCancelled(const QPointer<AttachWidget>& widget, int id);
    bool onWidgetResized(const QPointer<AttachWidget>& widget);
    void onUploadFinished(int id, const QPointer<AttachWidget>& widget, CommentCreateAttachmentAPI* api);
    void onUploadFailed(int id, const QPointer<AttachWidget>& widget, CommentCreateAttachmentAPI* api);
    void onFocusWindowChanged(QWindow* window);
    // The record of an upload, in the edit or in a draft; null when gone.
    AttachmentData* recordOf(int id);
    // Takes out the objects whose widget is gone.
    void removeDeadObjects();

    // What an inline upload sends, kept until it has succeeded so it can be tried again.
    struct Source
    {
        QString path;
        QByteArray data;
    };

    struct Parked
    {
        QTextDocumentFragment text;
        QMap<int, AttachmentData> uploads;
        QList<QPointer<AttachWidget>> widgets;
        int cursor = 0;
    };

    int m_maximumTextHeight = kNoHeight;
    int m_minimumTextHeight = kNoHeight;
    QMap<int, AttachmentData> m_uploads;
    int m_uploadCounter = 0;
    QKeySequence m_sendKeySequence;
    QString m_placeholder;
    QColor m_placeholderColor;
    quint8 m_placeholderStyle = 0;
    AttachDocumentObject* m_attachObject;
    AttachDocumentObjectLine* m_lineObject;
    QSet<QWindow*> m_watchedWindows;
    QHash<int, Parked> m_parked;
    QHash<int, Source> m_sources;
    int m_rewriting = 0;
};
