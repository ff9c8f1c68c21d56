#include "comments/SafeTextDocument.h"

#include "core/Globals.h"
#include "widgets/ImageDownloader.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QTextFormat>
#include <QUrl>

#include <algorithm>

SafeTextDocument::SafeTextDocument(QObject* parent)
    : QTextDocument(parent)
{
    // Replaces Qt's image handler, which loads a picture from disk by its name when the resource
    // lookup gives nothing.
    documentLayout()->registerHandler(QTextFormat::ImageObject, this);
}

QString SafeTextDocument::plainText(const QString& html)
{
    // Made once: a document and its layout cost more to build than a short markup to read.
    static QPointer<SafeTextDocument> document;
    if (!document)
        document = new SafeTextDocument(QCoreApplication::instance());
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

QVariant SafeTextDocument::loadResource(int type, const QUrl& name)
{
    if (type != QTextDocument::ImageResource || !isWebUrl(name))
        return QVariant();
    const QString key = name.toString();
    if (m_pending.contains(key))
        return QVariant();
    QPointer<SafeTextDocument> self(this);
    const QPixmap cached = Globals::instance().imageDownloader()->get(key, [self, name](const QPixmap& pixmap) {
        if (self)
            self->onImageArrived(name, pixmap);
    });
    if (!cached.isNull())
        return cached;
    m_pending.insert(key);
    return QVariant();
}

void SafeTextDocument::onImageArrived(const QUrl& url, const QPixmap& pixmap)
{
    m_pending.remove(url.toString());
    addResource(QTextDocument::ImageResource, url, pixmap);
    markContentsDirty(0, characterCount());
    emit imageLoaded(url);
}

QPixmap SafeTextDocument::picture(const QTextImageFormat& format)
{
    const QUrl url(format.name());
    if (!isWebUrl(url))
        return QPixmap();
    const QVariant data = resource(QTextDocument::ImageResource, url);
    if (data.userType() == QMetaType::QPixmap)
        return data.value<QPixmap>();
    if (data.userType() == QMetaType::QImage)
        return QPixmap::fromImage(data.value<QImage>());
    return QPixmap();
}

QSizeF SafeTextDocument::intrinsicSize(QTextDocument*, int, const QTextFormat& format)
{
    const QTextImageFormat image = format.toImageFormat();
    const QPixmap pixmap = picture(image);
    const double cap = kMaxImageSide;
    double width = image.width() > 0 ? std::min(image.width(), cap) : 0;
    double height = image.height() > 0 ? std::min(image.height(), cap) : 0;
    if (!pixmap.isNull()) {
        const QSizeF natural = QSizeF(pixmap.size()) / pixmap.devicePixelRatioF();
        if (width <= 0 && height <= 0) {
            width = natural.width();
            height = natural.height();
        } else if (width <= 0 && natural.height() > 0) {
            width = natural.width() * height / natural.height();
        } else if (height <= 0 && natural.width() > 0) {
            height = natural.height() * width / natural.width();
        }
    }
    return QSizeF(std::min(width, cap), std::min(height, cap));
}

void SafeTextDocument::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int,
                                  const QTextFormat& format)
{
    const QPixmap pixmap = picture(format.toImageFormat());
    if (pixmap.isNull() || rect.isEmpty())
        return;
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawPixmap(rect, pixmap, QRectF(pixmap.rect()));
    painter->restore();
}

#include "moc_SafeTextDocument.cpp"
