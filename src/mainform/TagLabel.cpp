#include "mainform/TagLabel.h"

#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

TagLabel::TagLabel(QWidget* parent)
    : QFrame(parent)
    , m_textLabel(new QLabel(this))
    , m_removeLabel(new QLabel(this))
    , m_arrowLabel(new QLabel(this))
{
    QFont bold = m_textLabel->font();
    bold.setWeight(QFont::Bold);
    const QFontMetrics metrics(bold);

    // A tag comes from the service: never markup.
    m_textLabel->setTextFormat(Qt::PlainText);
    m_textLabel->setFont(bold);
    m_textLabel->setStyleSheet(QStringLiteral("color:#2d5da3;"));
    m_textLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_textLabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);

    m_removeLabel->setTextFormat(Qt::PlainText);
    m_removeLabel->setText(QStringLiteral(" \u00d7 "));
    m_removeLabel->setFont(bold);
    m_removeLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_removeLabel->hide();

    m_arrowLabel->setTextFormat(Qt::PlainText);
    m_arrowLabel->setText(QStringLiteral(" >"));
    m_arrowLabel->setStyleSheet(QStringLiteral("color:#2d5da3;"));
    m_arrowLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    const int glyphWidth = metrics.horizontalAdvance(QStringLiteral("   >"));
    for (QLabel* glyph : {m_removeLabel, m_arrowLabel}) {
        glyph->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        glyph->setFixedWidth(glyphWidth);
    }

    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(metrics.horizontalAdvance(QStringLiteral("  ")), UiMetrics::size(2), 0,
                               UiMetrics::size(2));
    layout->addWidget(m_textLabel);
    layout->addWidget(m_removeLabel);
    layout->addWidget(m_arrowLabel);

    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    setStyleSheet(QStringLiteral("TagLabel{ background:transparent; border-radius: %1px; border-width: 0px; "
                                 "border-color: transparent; } TagLabel::hover{background:%2;}")
                      .arg(UiMetrics::size(3))
                      .arg(UiPalette::hoverBackgroundColor.name()));
}

void TagLabel::setText(const QString& text)
{
    m_text = text;
    m_textLabel->setText(text);
}

void TagLabel::hideGlyphs()
{
    m_removeLabel->hide();
    m_arrowLabel->hide();
}

void TagLabel::showArrow()
{
    m_arrowLabel->show();
    m_removeLabel->hide();
}

void TagLabel::mousePressEvent(QMouseEvent* event)
{
    if (!isEnabled() || event->button() != Qt::LeftButton)
        return;
    emit clicked();
    hide();
}

void TagLabel::enterEvent(QEvent*)
{
    if (!isEnabled())
        return;
    m_removeLabel->show();
    m_arrowLabel->hide();
}

void TagLabel::leaveEvent(QEvent*)
{
    if (!isEnabled())
        return;
    m_removeLabel->hide();
    m_arrowLabel->show();
    emit mouseLeaved();
}

#include "moc_TagLabel.cpp"
