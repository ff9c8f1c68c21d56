#include "widgets/ImageButton.h"

#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

ImageButton::ImageButton(QWidget* parent)
    : ClickableLabel(parent)
    , m_closeButton(new ClickableLabel(this))
{
    QFont glyphFont = m_closeButton->font();
    glyphFont.setFamily(QStringLiteral("Fontello"));
    glyphFont.setPixelSize(int(0.5 * UiMetrics::s14));
    m_closeButton->setFont(glyphFont);
    m_closeButton->setText(QString(QChar(0xE850)));

    const int side = qRound(1.4 * UiMetrics::s14 + UiMetrics::s2);
    m_closeButton->setFixedSize(side, side);
    m_closeButton->setAlignment(Qt::AlignCenter);

    m_closeButton->setBackgroundColor(QColor(80, 80, 80, 127));
    m_closeButton->setTextColor(QColor(30, 30, 30));
    m_closeButton->setHoverTextColor(Qt::white);
    m_closeButton->setHoverBackgroundColor(UiPalette::selectionColor);
    m_closeButton->setBorderRadius(UiMetrics::cornerRadius);

    connect(this, &ClickableLabel::hover, m_closeButton, [this](bool hovered) {
        if (m_state != LocalVideo)
            m_closeButton->setVisible(hovered);
    });
    connect(m_closeButton, &ClickableLabel::clicked, this, &ImageButton::buttonClose);
    m_closeButton->hide();
}

void ImageButton::setState(int state)
{
    m_state = state;
    const bool closable = state != LocalVideo;
    m_closeButton->setEnabled(closable);
    m_closeButton->setVisible(closable);
}

void ImageButton::mousePressEvent(QMouseEvent* event)
{
    m_dragStarted = true;
    ClickableLabel::mousePressEvent(event);
}

void ImageButton::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragStarted = false;
    ClickableLabel::mouseReleaseEvent(event);
}

void ImageButton::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragStarted) {
        m_dragStarted = false;
        emit dragAndDrop();
    }
    QLabel::mouseMoveEvent(event);
}

void ImageButton::leaveEvent(QEvent* event)
{
    m_dragStarted = false;
    ClickableLabel::leaveEvent(event);
}

#include "moc_ImageButton.cpp"
