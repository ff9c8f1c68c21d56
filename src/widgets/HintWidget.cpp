#include "widgets/HintWidget.h"

#include "core/Globals.h"
#include "core/Settings.h"
#include "widgets/ClickableLabel.h"
#include "widgets/UiMetrics.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

HintWidget::HintWidget(QWidget* parent)
    : QFrame(parent)
{
    setStyleSheet(QStringLiteral("HintWidget {background-color: white; border-radius: %1px; "
                                 "border: 1px solid #dadada; margin-top: %2px;}")
                      .arg(UiMetrics::cornerRadius + 1)
                      .arg(UiMetrics::size(15)));

    if (objectName().isEmpty())
        setObjectName(QStringLiteral("HintWidget"));
    resize(679, 70);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_layout = new QHBoxLayout(this);
    m_layout->setObjectName(QStringLiteral("hintWidgetLayout"));
    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("hint"));
    m_hint->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_hint->setAlignment(Qt::AlignCenter);
    m_layout->addWidget(m_hint, 1);
    m_closeButton = new ClickableLabel(this);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_closeButton->setCursor(Qt::PointingHandCursor);
    m_layout->addWidget(m_closeButton, 0);
    setWindowTitle(QCoreApplication::translate("HintWidget", "Frame"));
    m_hint->setText(QCoreApplication::translate("HintWidget", "hint"));
    m_closeButton->setText(QCoreApplication::translate("HintWidget", "x"));

    m_hint->clear();
    QFont glyphFont = m_closeButton->font();
    glyphFont.setFamily(QStringLiteral("Fontello"));
    m_closeButton->setFont(glyphFont);
    m_closeButton->setFixedSize(UiMetrics::size(25), UiMetrics::size(25));
    m_closeButton->setText(QString(QChar(0xE908)));
    m_closeButton->setTextColor(Qt::gray);
    m_closeButton->setHoverTextColor(Qt::gray);
    m_closeButton->setBorderRadius(UiMetrics::cornerRadius);
    connect(m_closeButton, &ClickableLabel::clicked, this, &HintWidget::closeHint);

    // Read once the main form has been built around it; later changes come through setActive.
    QTimer::singleShot(10, this, [this] {
        setActive(Globals::instance().settings()->showHintAboutApp());
    });
}

void HintWidget::closeHint()
{
    m_active = false;
    hide();
    m_hint->clear();
    emit hintUpdated();
}

void HintWidget::updateHint()
{
    if (!m_hint->text().isEmpty() || !m_active)
        return;
    m_hint->setText(Globals::randomHintHtml());
    adjustSize();
}

void HintWidget::setActive(bool active)
{
    const bool changed = active != m_active;
    m_active = active;
    setVisible(active);
    // The list lays its hint row out again: a hint switched off takes no room.
    if (changed)
        emit hintUpdated();
}

void HintWidget::clear()
{
    m_hint->clear();
}

QString HintWidget::hintText() const
{
    return m_hint->text();
}

#include "moc_HintWidget.cpp"
