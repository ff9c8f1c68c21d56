#include "mainform/CategoryDialogConfirm.h"

#include "widgets/ClickableLabel.h"
#include "widgets/UiMetrics.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

CategoryDialogConfirm::CategoryDialogConfirm(int count, QWidget* parent, const QString& text)
    : CategoryDialogBase(parent)
{
    QFrame* box = frame();
    box->setObjectName(QStringLiteral("confirmFrame"));
    box->setFixedWidth(UiMetrics::size(400));
    box->setStyleSheet(QStringLiteral("QFrame{ border-radius: %1px; padding: %1px; }"
                                      "#confirmFrame{background: white; border: 1px solid gray;}")
                           .arg(UiMetrics::size(3)));

    const QString shown = !text.isEmpty() ? text
        : count == 1                      ? tr("Delete a tag?")
                                          : tr("Delete %1 tags?").arg(count);
    m_message = new QLabel(box);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setText(shown);
    m_message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setStyleSheet(QStringLiteral("background: white; border: 0px solid transparent;"));
    frameLayout()->addWidget(m_message, 1, Qt::AlignCenter);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_no = new ClickableLabel(box);
    m_yes = new ClickableLabel(box);
    m_no->setText(tr("NO"));
    m_yes->setText(tr("YES"));
    for (ClickableLabel* button : {m_no, m_yes}) {
        QFont font = button->font();
        font.setWeight(QFont::Bold);
        button->setFont(font);
        button->setTextColor(QColor(0x25, 0x67, 0xc0));
        button->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(button);
    }
    frameLayout()->addLayout(buttons);

    connect(m_yes, &ClickableLabel::clicked, this, &CategoryDialogConfirm::accepted);
    connect(m_no, &ClickableLabel::clicked, this, &QObject::deleteLater);
}

QString CategoryDialogConfirm::message() const
{
    return m_message->text();
}

#include "moc_CategoryDialogConfirm.cpp"
