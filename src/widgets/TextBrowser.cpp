#include "widgets/TextBrowser.h"

#include "core/Globals.h"
#include "widgets/ImageDownloader.h"

#include <QDebug>
#include <QDesktopServices>
#include <QPointer>
#include <QScrollBar>
#include <QTextDocument>

#include <cmath>

TextBrowser::TextBrowser(QWidget* parent)
    : QTextBrowser(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    horizontalScrollBar()->setEnabled(false);
    verticalScrollBar()->setEnabled(false);
    setWordWrapMode(QTextOption::WordWrap);
    // QTextBrowser would open any external scheme outside and load file: links into itself;
    // only web and mail links are let through, and nothing is navigated to in place.
    setOpenExternalLinks(false);
    setOpenLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, &TextBrowser::onAnchorClicked);
    document()->setDocumentMargin(0);
}

int TextBrowser::documentHeight()
{
    QTextDocument* doc = document();
    doc->setPageSize(QSizeF(width(), -1));
    const QMargins margins = contentsMargins();
    return margins.top() + margins.bottom() + int(std::ceil(doc->size().height()));
}

QSize TextBrowser::sizeHint() const
{
    return QSize(QAbstractScrollArea::sizeHint().width(),
                 const_cast<TextBrowser*>(this)->documentHeight());
}

void TextBrowser::resizeEvent(QResizeEvent* event)
{
    QTextBrowser::resizeEvent(event);
    setFixedHeight(documentHeight());
}

void TextBrowser::timerEvent(QTimerEvent*) {}

bool TextBrowser::isOpenableLink(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https")
           || scheme == QLatin1String("mailto");
}

void TextBrowser::onAnchorClicked(const QUrl& url)
{
    if (!isOpenableLink(url)) {
        qInfo() << "TextBrowser: link not opened, scheme" << url.scheme();
        return;
    }
    QDesktopServices::openUrl(url);
}

QVariant TextBrowser::loadResource(int type, const QUrl& name)
{
    if (!m_remoteImages)
        return QTextBrowser::loadResource(type, name);

    const QString scheme = name.scheme().toLower();
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    if (type != QTextDocument::ImageResource || !web) {
        // The program's own resources are safe; anything else would be read from disk.
        if (scheme == QLatin1String("qrc") || scheme == QLatin1String("data"))
            return QTextBrowser::loadResource(type, name);
        qDebug() << "TextBrowser: resource refused" << name.toString(QUrl::RemoveQuery);
        return QVariant();
    }

    const QString key = name.toString();
    ImageDownloader* downloader = Globals::instance().imageDownloader();
    if (downloader->isQueued(key))
        return QVariant();

    // The browser may be gone before the download ends.
    QPointer<TextBrowser> self(this);
    const QPixmap cached = downloader->get(key, [self, type, name](const QPixmap& pixmap) {
        if (self)
            self->onImageArrived(type, name, pixmap);
    });
    if (!cached.isNull())
        return cached;
    return QVariant();
}

void TextBrowser::onImageArrived(int type, const QUrl& url, const QPixmap& pixmap)
{
    QTextDocument* doc = document();
    doc->addResource(type, url, pixmap);
    // The image was laid out at a placeholder size; lay out again at its real size so the text
    // around it and the widget's height follow.
    doc->markContentsDirty(0, doc->characterCount());
    setFixedHeight(documentHeight());
    update();
}

#include "moc_TextBrowser.cpp"
