#include "capture_frame/LinkPreview.h"

#include "timetracking/KeyMouseEventsTracker.h"
#include "widgets/UiMetrics.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QHBoxLayout>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

LinkPreview::LinkPreview(QWidget* parent)
    : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Your screenshot URL"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);

    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;

    m_copyButton = new QPushButton(QStringLiteral("Copy"), this);
    m_copyButton->setDefault(true);
    m_copyButton->setAutoDefault(true);
    m_copyButton->setFocusPolicy(Qt::TabFocus);
    connect(m_copyButton, &QPushButton::clicked, this, &LinkPreview::copyLinkToBuffer);

    m_openButton = new QPushButton(QStringLiteral("Open"), this);
    m_openButton->setDefault(true);
    m_openButton->setAutoDefault(true);
    m_openButton->setFocusPolicy(Qt::TabFocus);
    connect(m_openButton, &QPushButton::clicked, this, &LinkPreview::openLinkInBrowser);

    m_lineEdit.setReadOnly(true);
    m_lineEdit.setFocusPolicy(Qt::StrongFocus);

    buttons->addWidget(m_openButton);
    buttons->addWidget(m_copyButton);
    layout->addWidget(&m_lineEdit);
    layout->addLayout(buttons);
    layout->setAlignment(buttons, Qt::AlignRight);

    connect(KeyMouseEventsTracker::instance(), &KeyMouseEventsTracker::keyPressed, this,
            &LinkPreview::onGlobalKey);
}

void LinkPreview::setLink(const QString& link)
{
    m_link = link;
    m_lineEdit.setText(link);
    const int width = QFontMetrics(m_lineEdit.font()).horizontalAdvance(link) + UiMetrics::size(50);
    setFixedSize(width, UiMetrics::size(110));
}

void LinkPreview::placeBy(const QRect& area)
{
    QScreen* screen = QGuiApplication::screenAt(area.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect();
    const QSize size = this->size();
    const int gap = UiMetrics::size(10);
    QPoint at(area.center().x() - size.width() / 2, area.bottom() + 1 + gap);
    if (room.isValid()) {
        if (at.y() + size.height() - 1 > room.bottom())
            at.setY(area.top() - gap - size.height());
        at.setX(qBound(room.left(), at.x(), qMax(room.left(), room.right() + 1 - size.width())));
        at.setY(qBound(room.top(), at.y(), qMax(room.top(), room.bottom() + 1 - size.height())));
    }
    move(at);
}

void LinkPreview::showWindow()
{
    show();
    m_copyButton->setFocus(Qt::OtherFocusReason);
    m_lineEdit.selectAll();
}

void LinkPreview::copyLinkToBuffer()
{
    QApplication::clipboard()->setText(m_link, QClipboard::Clipboard);
    hide();
}

void LinkPreview::openLinkInBrowser()
{
    const QUrl url(m_link, QUrl::TolerantMode);
    // A link from the service is a web page; anything else (a local file, a custom scheme that
    // starts a program) is not opened.
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        QDesktopServices::openUrl(url);
    else
        qWarning() << "LinkPreview: not opening a link that is not a web address:" << m_link;
    hide();
}

void LinkPreview::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    emit closed();
}

void LinkPreview::onGlobalKey(const QString& keys)
{
    if (!isVisible())
        return;
    if (keys == QLatin1String("CTRL+C"))
        copyLinkToBuffer();
    else if (keys == QLatin1String("CTRL+V"))
        openLinkInBrowser();
}

#include "moc_LinkPreview.cpp"
