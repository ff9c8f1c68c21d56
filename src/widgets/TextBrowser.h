#pragma once

#include <QTextBrowser>

// A read-only rich-text view that never scrolls: it always takes the height of its laid-out
// document, so the layout or scroll area around it shows the whole text. With remote images on,
// http and https images come through the shared ImageDownloader and appear when they arrive;
// other image and resource references are then refused, so HTML from the service can't make it
// read local files. Links open outside only for http, https and mailto. GUI thread only.
class TextBrowser : public QTextBrowser
{
    Q_OBJECT
public:
    explicit TextBrowser(QWidget* parent = nullptr);

    // There is no way back: remote images stay on.
    void enableRemoteImages() { m_remoteImages = true; }
    bool remoteImagesEnabled() const { return m_remoteImages; }

    // The height that shows the whole document at the current width; lays the document out.
    int documentHeight();

    QSize sizeHint() const override;
    QVariant loadResource(int type, const QUrl& name) override;

    // Whether a link with this URL may be opened outside the program.
    static bool isOpenableLink(const QUrl& url);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void onAnchorClicked(const QUrl& url);
    void onImageArrived(int type, const QUrl& url, const QPixmap& pixmap);

    bool m_remoteImages = false;
};
