#include "widgets/SendButtonToolTip.h"

#include "core/Globals.h"
#include "core/Settings.h"
#include "widgets/ClickableLabel.h"
#include "widgets/ToolTipWidget.h"
#include "widgets/UiMetrics.h"

#include <QCursor>
#include <QEvent>
#include <QFontInfo>
#include <QVBoxLayout>

const QColor SendButtonToolTip::activeColor(0xbc3028);

namespace {

QKeySequence enterSequence() { return QKeySequence::fromString(QStringLiteral("Enter")); }
QKeySequence ctrlEnterSequence() { return QKeySequence::fromString(QStringLiteral("Ctrl+Enter")); }

} // namespace

SendButtonToolTip::SendButtonToolTip(QWidget* parentWidget, QWidget* sendButton, QObject* owner)
    : QObject(owner)
    , m_parentWidget(parentWidget)
    , m_sendButton(sendButton)
{
    m_popup = new ToolTipWidget(m_sendButton, m_parentWidget);
    m_enterLabel = new ClickableLabel(m_popup);
    m_ctrlEnterLabel = new ClickableLabel(m_popup);
    m_popup->hide();
    m_popup->setObjectName(QStringLiteral("sendButtonToolTip"));

    auto* layout = new QVBoxLayout(m_popup);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_enterLabel);
    layout->addWidget(m_ctrlEnterLabel);

    QFont font = m_enterLabel->font();
    font.setPixelSize(qRound(QFontInfo(font).pixelSize() * 0.8));

    const int h = UiMetrics::size(16);
    const int v = UiMetrics::size(9);
    const struct {
        ClickableLabel* label;
        QString text;
        void (SendButtonToolTip::*slot)();
    } entries[] = {
        {m_enterLabel, tr("SEND BY ENTER"), &SendButtonToolTip::onSendByEnterClicked},
        {m_ctrlEnterLabel, tr("SEND BY CTRL+ENTER"), &SendButtonToolTip::onSendByCtrlEnterClicked},
    };
    for (const auto& entry : entries) {
        entry.label->setFont(font);
        entry.label->setText(entry.text);
        entry.label->setAlignment(Qt::AlignLeft);
        entry.label->setContentsMargins(h, v, h, v);
        entry.label->setHoverTextColor(activeColor);
        connect(entry.label, &ClickableLabel::clicked, this, entry.slot);
    }

    m_sequence = Globals::instance().settings()->sendCommentKeySequence();
    updateActiveSelection();
    // The account's settings may bring another key after sign-in.
    connect(Globals::instance().settings(), &Settings::sendCommentKeySequenceChanged, this,
            [this](const QKeySequence& sequence) {
                m_sequence = sequence;
                updateActiveSelection();
            });
}

SendButtonToolTip::~SendButtonToolTip()
{
    if (m_popup)
        m_popup->deleteLater();
}

bool SendButtonToolTip::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::ToolTip && widget && m_popup) {
        m_enterLabel->adjustSize();
        m_ctrlEnterLabel->adjustSize();
        m_popup->adjustSize();
        // Right edges line up; the bottom lies s(5) below the button's top, over the button.
        const QPoint local(widget->width() - m_popup->width(),
                           UiMetrics::size(5) + 1 - m_popup->height());
        m_popup->move(m_parentWidget->mapFromGlobal(widget->mapToGlobal(local)));
        m_popup->show();
        m_popup->raise();
        return true;
    }
    if (event->type() == QEvent::Leave && m_popup) {
        const QPoint pos = m_popup->mapFromGlobal(QCursor::pos());
        if (!QRect(0, 0, m_popup->width(), m_popup->height()).contains(pos))
            m_popup->hide();
    }
    return false;
}

void SendButtonToolTip::onSendByEnterClicked() { choose(enterSequence()); }

void SendButtonToolTip::onSendByCtrlEnterClicked() { choose(ctrlEnterSequence()); }

void SendButtonToolTip::choose(const QKeySequence& sequence)
{
    m_sequence = sequence;
    // Stored in the settings, which both composers follow.
    Globals::instance().settings()->setSendCommentKeySequence(m_sequence);
    emit sendKeySequenceChosen(m_sequence);
    updateActiveSelection();
}

void SendButtonToolTip::updateActiveSelection()
{
    m_enterLabel->setTextColor(m_sequence == enterSequence() ? activeColor : QColor(Qt::black));
    m_ctrlEnterLabel->setTextColor(m_sequence == ctrlEnterSequence() ? activeColor
                                                                      : QColor(Qt::black));
}

#include "moc_SendButtonToolTip.cpp"
