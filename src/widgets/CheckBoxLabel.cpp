#include "widgets/CheckBoxLabel.h"

#include "widgets/CheckBoxCustom.h"
#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

CheckBoxLabel::CheckBoxLabel(QWidget* parent)
    : QFrame(parent)
    , m_box(new CheckBoxCustom(this))
    , m_textLabel(new QLabel(this))
{
    auto* layout = new QHBoxLayout(this);

    const int boxSide = UiMetrics::size(18);
    m_box->setFixedSize(boxSide, boxSide);
    QFont glyphFont(QStringLiteral("Fontello"));
    glyphFont.setStyleStrategy(QFont::StyleStrategy(QFont::PreferOutline | QFont::PreferQuality));
    glyphFont.setPixelSize(boxSide);
    m_box->setFont(glyphFont);
    m_box->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // The box paints itself; the text only gives it a size hint.
    m_box->setText(QString(CheckBoxCustom::checkedGlyph));

    m_textLabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_textLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

    layout->addWidget(m_box);
    layout->addWidget(m_textLabel);
    m_textLabel->hide();

    setStyleSheet(QStringLiteral("CheckBoxLabel{ background:transparent; border-radius: %1px; border-width: 0px; "
                                 "border-color: transparent; } CheckBoxLabel::hover{background:%2;}")
                      .arg(UiMetrics::size(3))
                      .arg(UiPalette::hoverBackgroundColor.name()));
}

void CheckBoxLabel::setText(const QString& text)
{
    m_textLabel->setText(text);
    m_textLabel->setVisible(!text.isEmpty());
}

void CheckBoxLabel::setChecked(bool value)
{
    if (value == m_checked)
        return;
    m_checked = value;
    m_box->setChecked(value);
}

bool CheckBoxLabel::isChecked() const
{
    return m_box->isChecked();
}

void CheckBoxLabel::setBorderRadius(int radius)
{
    QString radii;
    for (const char* corner : {"border-top-left-radius: %1px;", "border-top-right-radius: %1px;",
                               "border-bottom-left-radius: %1px;", "border-bottom-right-radius: %1px;"})
        radii += QString::fromLatin1(corner).arg(radius);
    setStyleSheet(QStringLiteral("CheckBoxLabel{ background:transparent;  border-color: transparent; %1 } "
                                 "CheckBoxLabel::hover{background:%2;}")
                      .arg(radii, UiPalette::hoverBackgroundColor.name()));
    layout()->setContentsMargins(UiMetrics::size(3), 0, 0, 0);
}

void CheckBoxLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
}

void CheckBoxLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_pressed && rect().contains(event->localPos().toPoint())) {
        m_checked = !m_checked;
        m_box->setChecked(m_checked);
        emit checked(m_checked);
    }
    m_pressed = false;
}

#include "moc_CheckBoxLabel.cpp"
