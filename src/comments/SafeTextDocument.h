#pragma once

#include <QSet>
#include <QTextDocument>
#include <QTextObjectInterface>

// The text document for markup that other people wrote: discussion rows, captions, the help
// text. Every layout, measurement or plain-text conversion of such markup goes through this
// class; never through a plain QTextDocument, QStaticText, a rich-text QLabel or QTextEdit's own
// document, which all read what the markup names from disk: an <img> path, a file: URL or a
// relative name (Qt's image handler even opens the file directly when the resource lookup gives
// nothing: <img src="/dev/zero"> held one layout 6.8 s at 2.1 GB, a FIFO holds it for ever), a
// style sheet <link>, a CSS background.
//
// Here only http and https pictures are loaded, through the shared ImageDownloader (bounded in
// size and pixels): a picture not yet downloaded takes the size its width and height attributes
// give (none: nothing) and appears, with `imageLoaded`, once it has arrived. Every other resource
// (style sheets, file:, qrc:, data:, relative names) is refused. Picture sides are capped at
// kMaxImageSide, whatever the markup asks.
//
// The document is its own handler of image objects; replacing its layout (setDocumentLayout)
// loses that and is not allowed. GUI thread only (the downloader's callbacks arrive there).
class SafeTextDocument : public QTextDocument, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    static constexpr int kMaxImageSide = 4096;

    explicit SafeTextDocument(QObject* parent = nullptr);

    // What the row shows as text: the markup laid into a document of this kind, as plain text.
    // GUI thread only: one document of the process serves every call.
    static QString plainText(const QString& html);
    // The text with the character references of HTML decoded; `ok` false (and the text as it
    // is) when it holds a named reference other than &amp; &lt; &gt; &quot; &apos; &nbsp;.
    static QString decodeReferences(const QString& text, bool* ok);
    // http or https, the only schemes pictures and media of comments come from.
    static bool isWebUrl(const QUrl& url);
    static bool isWebUrl(const QString& url);

    QSizeF intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
                    const QTextFormat& format) override;

signals:
    // A picture of the markup arrived and the document was laid out anew: repaint it.
    void imageLoaded(const QUrl& url);

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    QPixmap picture(const QTextImageFormat& format);
    void onImageArrived(const QUrl& url, const QPixmap& pixmap);

    // Downloads asked for and not arrived yet; each is asked once.
    QSet<QString> m_pending;
};
