#include "comments/CommentEditorGraphics.h"

#include "gallery/DisplayImage.h"
#include "gallery/DisplayVideo.h"
#include "widgets/FontelloButton.h"
#include "widgets/UiMetrics.h"

#include <QEvent>
#include <QLabel>

namespace {

FontelloButton* overlayButton(uint symbol, QWidget* parent)
{
    const QColor white(Qt::white);
    auto* button = new FontelloButton(symbol, qRound(UiMetrics::basePixelSize * 32 / 15.0), UiMetrics::size(16),
                                      UiMetrics::size(3), 1, parent, white, QColor(0, 0, 0, 0x55), white,
                                      QColor(Qt::black), white);
    // The preview goes with its close button: focus there would pass on out of the composer.
    button->setFocusPolicy(Qt::NoFocus);
    button->hide();
    return button;
}

} // namespace

CommentEditorGraphics::CommentEditorGraphics(QWidget* parent)
    : InlineVideoLabel(QBoxLayout::TopToBottom, 1000, parent)
    , m_closeButton(overlayButton(0xFE809, this))
    // The button shows the low 16 bits of its symbol as a character.
    , m_captionButton(overlayButton(uint(u'T'), this))
{
    connect(m_closeButton, &QAbstractButton::clicked, this, &CommentEditorGraphics::closed);
    connect(m_captionButton, &QAbstractButton::clicked, this, &CommentEditorGraphics::caption);
    playIcon()->hide();
}

void CommentEditorGraphics::setUrl(const QString& url)
{
    setVideoUrl(url);
}

void CommentEditorGraphics::showAsVideo()
{
    m_isVideo = true;
    playIcon()->show();
}

void CommentEditorGraphics::startPlay()
{
    if (!m_isVideo) {
        auto* viewer = new DisplayImage(url(), -1, QDateTime::currentDateTime(), this);
        viewer->setAttribute(Qt::WA_DeleteOnClose);
        viewer->show();
        return;
    }
    InlineVideoLabel::startPlay();
}

void CommentEditorGraphics::displayFullScreen()
{
    if (DisplayVideo* viewer = openFullScreen(-1, QDateTime::currentDateTime()))
        viewer->show();
}

bool CommentEditorGraphics::event(QEvent* event)
{
    if (event->type() == QEvent::Enter) {
        m_captionButton->show();
        m_captionButton->raise();
        m_closeButton->show();
        m_closeButton->raise();
        if (!hasControls())
            update();
    } else if (event->type() == QEvent::Leave) {
        m_captionButton->hide();
        m_closeButton->hide();
        if (!hasControls())
            update();
    }
    return InlineVideoLabel::event(event);
}

void CommentEditorGraphics::resizeEvent(QResizeEvent* event)
{
    InlineVideoLabel::resizeEvent(event);
    m_captionButton->move(UiMetrics::size(15), UiMetrics::size(15));
    m_closeButton->move(width() - 1 - qRound(UiMetrics::basePixelSize * 47 / 15.0), UiMetrics::size(15));
    if (m_captionPending) {
        m_captionPending = false;
        emit caption();
    }
}

#include "moc_CommentEditorGraphics.cpp"
