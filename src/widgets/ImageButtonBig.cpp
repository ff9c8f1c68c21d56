#include "widgets/ImageButtonBig.h"

#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QFontMetrics>

namespace {

const QChar kCheckEmpty(0xF096);
const QChar kCheckSelected(0xE80F);
const QColor kGlyphBackground(80, 80, 80, 127);

} // namespace

ImageButtonBig::ImageButtonBig(QWidget* parent)
    : ClickableLabel(parent)
    , m_checkButton(new ClickableLabel(this))
{
    QFont glyphFont = m_checkButton->font();
    glyphFont.setFamily(QStringLiteral("Fontello"));
    glyphFont.setPixelSize(UiMetrics::s20);
    m_checkButton->setFont(glyphFont);
    m_checkButton->setText(QString(kCheckEmpty));

    const int side = qRound(1.4 * UiMetrics::s20 + UiMetrics::s2);
    m_checkButton->setFixedSize(side, side);
    // Centred by a margin of its own: the glyph's advance, not its box, decides where it sits.
    m_checkButton->setAlignment(Qt::AlignVCenter);
    const int advance = QFontMetrics(glyphFont).horizontalAdvance(kCheckEmpty);
    m_checkButton->setContentsMargins((side - advance) / 2, 0, 0, 0);

    m_checkButton->setBackgroundColor(kGlyphBackground);
    m_checkButton->setTextColor(Qt::white);
    m_checkButton->setHoverTextColor(Qt::white);
    m_checkButton->setHoverBackgroundColor(UiPalette::selectionColor);
    m_checkButton->setBorderRadius(UiMetrics::s5);

    connect(this, &ClickableLabel::hover, m_checkButton, [this](bool hovered) {
        if (!m_selected)
            m_checkButton->setVisible(hovered);
    });
    connect(m_checkButton, &ClickableLabel::clicked, this, [this] {
        m_selected = !m_selected;
        applySelectionLook();
        // A selection made without the pointer over the item (a press routed by the page, the
        // keyboard) still shows its check.
        m_checkButton->setVisible(m_selected || underMouse());
        emit selected(m_selected);
    });
    m_checkButton->hide();
}

void ImageButtonBig::applySelectionLook()
{
    m_checkButton->setBackgroundColor(m_selected ? UiPalette::selectionColor : kGlyphBackground);
    m_checkButton->setText(QString(m_selected ? kCheckSelected : kCheckEmpty));
}

void ImageButtonBig::setSelected(bool selected)
{
    m_selected = selected;
    applySelectionLook();
    m_checkButton->setVisible(selected);
}

void ImageButtonBig::mousePressEvent(QMouseEvent* event)
{
    m_dragStarted = true;
    ClickableLabel::mousePressEvent(event);
}

void ImageButtonBig::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragStarted = false;
    ClickableLabel::mouseReleaseEvent(event);
}

void ImageButtonBig::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragStarted) {
        m_dragStarted = false;
        emit dragAndDrop();
    }
    QLabel::mouseMoveEvent(event);
}

void ImageButtonBig::leaveEvent(QEvent* event)
{
    m_dragStarted = false;
    ClickableLabel::leaveEvent(event);
}

#include "moc_ImageButtonBig.cpp"
