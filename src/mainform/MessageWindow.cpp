#include "mainform/MessageWindow.h"

#include "widgets/ClickableLabel.h"
#include "widgets/UiMetrics.h"

#include <QHBoxLayout>
#include <QLabel>

MessageWindow::MessageWindow(const QString& message, QWidget* parent)
    : PopupFrame(QStringLiteral("MessageWindow"), parent)
    , m_closeButton(new ClickableLabel(this))
    , m_messageLabel(new QLabel(this))
{

    const int glyphSize = 2 * UiMetrics::size(33) / 3;
    const int side = glyphSize * 64 / 40;
    m_closeButton->setIconFont(glyphSize);
    m_closeButton->setFixedSize(side, side);
    // Fixed: Font Awesome's times sign.
    m_closeButton->setText(QString(QChar(0xF00D)));
    m_closeButton->setAlignment(Qt::AlignCenter);

    m_messageLabel->setTextFormat(Qt::PlainText);
    m_messageLabel->setText(message);
    m_messageLabel->setAlignment(Qt::AlignCenter);
    const int margin = UiMetrics::size(200);
    m_messageLabel->setContentsMargins(margin, margin, margin, margin);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_closeButton, 0, Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(m_messageLabel);

    connect(m_closeButton, &ClickableLabel::clicked, this, &QWidget::close);
}

QString MessageWindow::message() const
{
    return m_messageLabel->text();
}

#include "moc_MessageWindow.cpp"
