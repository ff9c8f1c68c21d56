#include "mainform/CategoryDialogConfirm.h"

#include "widgets/ClickableLabel.h"
#include "widgets/UiMetrics.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QVBoxLayout>

CategoryDialogConfirm::CategoryDialogConfirm(int count, QWidget* parent, const QString& text)
    : QWidget(parent)
    , m_frame(new QFrame(this))
{
    if (parent) {
        resize(parent->size());
        parent->installEventFilter(this);
    }
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    setFocus();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_frame, 0, Qt::AlignCenter);

    m_frame->setObjectName(QStringLiteral("confirmFrame"));
    m_frame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_frame->setFixedWidth(UiMetrics::size(400));
    m_frame->setStyleSheet(QStringLiteral("QFrame{ border-radius: %1px; padding: %1px; }"
                                          "#confirmFrame{background: white; border: 1px solid gray;}")
                               .arg(UiMetrics::size(3)));
    auto* frameLayout = new QVBoxLayout(m_frame);
    frameLayout->setContentsMargins(UiMetrics::size(20), UiMetrics::size(25), UiMetrics::size(20),
                                    UiMetrics::size(20));
    frameLayout->setSpacing(UiMetrics::size(25));

    const QString shown = !text.isEmpty() ? text
        : count == 1                      ? tr("Delete a tag?")
                                          : tr("Delete %1 tags?").arg(count);
    m_message = new QLabel(shown, m_frame);
    m_message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setStyleSheet(QStringLiteral("background: white; border: 0px solid transparent;"));
    frameLayout->addWidget(m_message, 1, Qt::AlignCenter);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_no = new ClickableLabel(m_frame);
    m_yes = new ClickableLabel(m_frame);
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
    frameLayout->addLayout(buttons);

    connect(m_yes, &ClickableLabel::clicked, this, &CategoryDialogConfirm::accepted);
    connect(m_no, &ClickableLabel::clicked, this, &QObject::deleteLater);
}

QString CategoryDialogConfirm::message() const { return m_message->text(); }

bool CategoryDialogConfirm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        resize(parentWidget()->size());
    return QWidget::eventFilter(watched, event);
}

void CategoryDialogConfirm::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 128));
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void CategoryDialogConfirm::mousePressEvent(QMouseEvent* event)
{
    if (!m_frame->geometry().contains(event->pos())) {
        close();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CategoryDialogConfirm::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

#include "moc_CategoryDialogConfirm.cpp"
