#pragma once

#include <QRgb>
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
// kMaxImageSide, whatever the markup asks, and a picture wider than the text is shown at the
// text's width (its height in proportion), as a web page would, rather than cut off.
//
// Pictures are decoded at the size they are shown (at the screen's pixel ratio), never whole,
// and are held by the shared picture cache within its budget, not by the document: laying out
// needs only a picture's size, which the downloader remembers, and drawing asks for the pixels
// of the pictures drawn. `missingPictures` lists what was asked for and has not arrived; every
// arrival is also told by `PictureArrivals`, which outlives the documents that asked.
//
// The document is its own handler of image objects; replacing its layout (setDocumentLayout)
// loses that and is not allowed. GUI thread only (the downloader's callbacks arrive there).
class SafeTextDocument : public QTextDocument, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    static constexpr int kMaxImageSide = 4096;
    // What a picture box holds while its picture is not there: on its way, failed or refused.
    static constexpr QRgb kEmptyPictureColor = 0xffeeeeee;

    explicit SafeTextDocument(QObject* parent = nullptr);

    // What the row shows as text: the markup read into a document that is never laid out, as
    // plain text. GUI thread only: one document of the process serves every call.
    static QString plainText(const QString& html);
    // The text with the character references of HTML decoded; `ok` false (and the text as it
    // is) when it holds a named reference other than &amp; &lt; &gt; &quot; &apos; &nbsp;.
    static QString decodeReferences(const QString& text, bool* ok);
    // http or https, the only schemes pictures and media of comments come from.
    static bool isWebUrl(const QUrl& url);
    static bool isWebUrl(const QString& url);

    // The web pictures this document asked for that have not arrived yet.
    QStringList missingPictures() const;
    // Every web picture this document starts downloading is noted in `log` too (not owned; it
    // must outlive the document), so that its owner can give the downloads up.
    void setDownloadLog(QSet<QString>* log) { m_downloadLog = log; }
    // Off: pictures not downloaded yet are not asked for (a list not shown measuring its rows);
    // they count as missing.
    void setFetching(bool fetching) { m_fetching = fetching; }

    QSizeF intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
                    const QTextFormat& format) override;

signals:
    // A picture of the markup arrived and the document was laid out anew: repaint it.
    void imageLoaded(const QUrl& url);

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    // The shown size of a picture; `natural` invalid when not known yet.
    QSizeF shownSize(const QTextImageFormat& format, const QSizeF& natural) const;
    // The pixel size a picture is decoded at: the shown size when the markup fixes it, else the
    // most the text shows.
    QSize decodeBox(const QTextImageFormat& format) const;
    // The picture at `box` from the cache, or null after asking for it.
    QPixmap request(const QString& url, const QSize& box);
    void onPictureArrived(const QString& url);

    // Downloads asked for and not arrived yet; each is asked once.
    QSet<QString> m_pending;
    QSet<QString>* m_downloadLog = nullptr;
    bool m_fetching = true;
};

// Tells of every picture that arrived for any SafeTextDocument, also one whose document is gone
// (a row measured by a passing document is measured again). GUI thread only.
class PictureArrivals : public QObject
{
    Q_OBJECT
public:
    static PictureArrivals* instance();

signals:
    void arrived(const QString& url);

private:
    using QObject::QObject;
};
