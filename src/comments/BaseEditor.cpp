#include "comments/BaseEditor.h"

#include <QHBoxLayout>
#include <QPushButton>

BaseEditor::BaseEditor(QWidget* parent)
    : QWidget(parent)
    , m_sendButton(new QPushButton(tr("Send"), this))
{
    auto* layout = new QHBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(m_sendButton);
    m_sendButton->setEnabled(false);
}

void BaseEditor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    emit resized();
}

void BaseEditor::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    emit visibleChanged();
}

void BaseEditor::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    emit visibleChanged();
}

#include "moc_BaseEditor.cpp"
