#include "comments/SafeTextDocument.h"

#include "core/Globals.h"
#include "widgets/ImageDownloader.h"
#include "widgets/PixmapCache.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QTextFormat>
#include <QUrl>

#include <algorithm>
#include <cmath>

SafeTextDocument::SafeTextDocument(QObject* parent)
    : QTextDocument(parent)
{
    // Replaces Qt's image handler, which loads a picture from disk by its name when the resource
    // lookup gives nothing.
    documentLayout()->registerHandler(QTextFormat::ImageObject, this);
}

namespace {

// A document that is never laid out: without a layout nothing measures or draws its pictures,
// so nothing of what the markup names is loaded, and reading markup costs its parse alone (a
// layout costs 5 to 100 times more: 69 ms against 0.6 ms for 16,000 CJK characters).
class UnlaidDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl&) override { return QVariant(); }
};

} // namespace

QString SafeTextDocument::plainText(const QString& html)
{
    // Made once: a document costs more to build than a short markup to read.
    static QPointer<UnlaidDocument> document;
    if (!document)
        document = new UnlaidDocument(QCoreApplication::instance());
    document->setHtml(html);
    const QString text = document->toPlainText();
    document->clear();
    return text;
}

QString SafeTextDocument::decodeReferences(const QString& text, bool* ok)
{
    *ok = true;
    if (!text.contains(QLatin1Char('&')))
        return text;
    QString out;
    out.reserve(text.size());
    int i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        const int end = c == u'&' ? text.indexOf(QLatin1Char(';'), i + 1) : -1;
        if (end < 0 || end - i > 12) {
            out += c;
            ++i;
            continue;
        }
        const QStringRef name = text.midRef(i + 1, end - i - 1);
        char32_t code = 0;
        if (name == QLatin1String("amp"))
            code = '&';
        else if (name == QLatin1String("lt"))
            code = '<';
        else if (name == QLatin1String("gt"))
            code = '>';
        else if (name == QLatin1String("quot"))
            code = '"';
        else if (name == QLatin1String("apos"))
            code = '\'';
        else if (name == QLatin1String("nbsp"))
            code = 0xA0;
        else if (name.startsWith(QLatin1Char('#'))) {
            bool number = false;
            const bool hex = name.size() > 1 && (name.at(1) == u'x' || name.at(1) == u'X');
            const uint value = name.mid(hex ? 2 : 1).toUInt(&number, hex ? 16 : 10);
            if (!number || value == 0 || value > 0x10FFFF) {
                *ok = false;
                return text;
            }
            code = value;
        } else {
            *ok = false;
            return text;
        }
        out += QString::fromUcs4(&code, 1);
        i = end + 1;
    }
    return out;
}

bool SafeTextDocument::isWebUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

bool SafeTextDocument::isWebUrl(const QString& url)
{
    return isWebUrl(QUrl(url.trimmed()));
}

QVariant SafeTextDocument::loadResource(int, const QUrl&)
{
    // Pictures come through the image handler below, nothing else is loaded.
    return QVariant();
}

QStringList SafeTextDocument::missingPictures() const
{
    return QStringList(m_pending.cbegin(), m_pending.cend());
}

PictureArrivals* PictureArrivals::instance()
{
    static QPointer<PictureArrivals> arrivals;
    if (!arrivals)
        arrivals = new PictureArrivals(QCoreApplication::instance());
    return arrivals;
}

QSizeF SafeTextDocument::shownSize(const QTextImageFormat& format, const QSizeF& natural) const
{
    const double cap = kMaxImageSide;
    double width = format.width() > 0 ? std::min(format.width(), cap) : 0;
    double height = format.height() > 0 ? std::min(format.height(), cap) : 0;
    if (natural.isValid() && !natural.isEmpty()) {
        if (width <= 0 && height <= 0) {
            width = natural.width();
            height = natural.height();
        } else if (width <= 0) {
            width = natural.width() * height / natural.height();
        } else if (height <= 0) {
            height = natural.height() * width / natural.width();
        }
    }
    width = std::min(width, cap);
    height = std::min(height, cap);
    const double room = textWidth() - 2 * documentMargin();
    if (room > 0 && width > room) {
        height = height * room / width;
        width = room;
    }
    return QSizeF(width, height);
}

QSize SafeTextDocument::decodeBox(const QTextImageFormat& format) const
{
    const qreal ratio = qGuiApp ? std::max<qreal>(1.0, qGuiApp->devicePixelRatio()) : 1.0;
    const double cap = kMaxImageSide;
    const double room = textWidth() - 2 * documentMargin();
    QSizeF box;
    if (format.width() > 0 && format.height() > 0) {
        double width = std::min(format.width(), cap);
        double height = std::min(format.height(), cap);
        if (room > 0 && width > room) {
            height = height * room / width;
            width = room;
        }
        box = QSizeF(width, height);
    } else {
        box = QSizeF(room > 0 ? std::min(room, cap) : cap, cap);
    }
    return QSize(std::max(1, int(std::ceil(box.width() * ratio))), std::max(1, int(std::ceil(box.height() * ratio))));
}

QPixmap SafeTextDocument::request(const QString& url, const QSize& box)
{
    ImageDownloader* downloader = Globals::instance().imageDownloader();
    QPixmap cached;
    if (PixmapCache::find(ImageDownloader::fittedKey(url, box), cached))
        return cached;
    if (m_pending.contains(url) || downloader->recentlyFailed(url))
        return QPixmap();
    if (!m_fetching) {
        // Missing all the same: whoever measured waits for it.
        m_pending.insert(url);
        return QPixmap();
    }
    QPointer<SafeTextDocument> self(this);
    const auto done = [self, url] {
        emit PictureArrivals::instance()->arrived(url);
        if (self)
            self->onPictureArrived(url);
    };
    cached = downloader->getFitted(
        url, box, [done](const QPixmap&) { done(); },
        [self, url](QNetworkReply::NetworkError, const QString&) {
            if (self)
                self->m_pending.remove(url);
        });
    if (cached.isNull() && !downloader->recentlyFailed(url)) {
        m_pending.insert(url);
        if (m_downloadLog)
            m_downloadLog->insert(url);
    }
    return cached;
}

void SafeTextDocument::onPictureArrived(const QString& url)
{
    m_pending.remove(url);
    markContentsDirty(0, characterCount());
    emit imageLoaded(QUrl(url));
}

QSizeF SafeTextDocument::intrinsicSize(QTextDocument*, int, const QTextFormat& format)
{
    const QTextImageFormat image = format.toImageFormat();
    const QUrl url(image.name());
    if (!isWebUrl(url))
        return shownSize(image, QSizeF());
    const QString key = url.toString();
    const QSize natural = Globals::instance().imageDownloader()->pictureSize(key);
    // Only the size is wanted here; the pixels asked for now are the ones drawing will want.
    if (!natural.isValid() && !(image.width() > 0 && image.height() > 0))
        request(key, decodeBox(image));
    return shownSize(image, natural);
}

void SafeTextDocument::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int,
                                  const QTextFormat& format)
{
    const QTextImageFormat image = format.toImageFormat();
    const QUrl url(image.name());
    if (rect.isEmpty() || !isWebUrl(url))
        return;
    const QString key = url.toString();
    const QPixmap pixmap = request(key, decodeBox(image));
    if (pixmap.isNull()) {
        // A picture that failed or was refused keeps its place, filled as an empty picture box
        // is, so the reader sees that something is there.
        if (Globals::instance().imageDownloader()->recentlyFailed(key))
            painter->fillRect(rect, QColor(kEmptyPictureColor));
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawPixmap(rect, pixmap, QRectF(pixmap.rect()));
    painter->restore();
}

#include "moc_SafeTextDocument.cpp"
