#include "shell/SendLogDialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QTextEdit>
#include <QVBoxLayout>

SendLogDialog::SendLogDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("SendLogDialog"));
    resize(406, 321);
    setWindowModality(Qt::ApplicationModal);
    setModal(true);
    setWindowTitle(tr("Send logs"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("SendLogDialog {background-color:white}"));

    m_verticalLayout = new QVBoxLayout(this);
    m_verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_label = new QLabel(tr("Please describe the problem (optional):"), this);
    m_label->setObjectName(QStringLiteral("label"));
    m_verticalLayout->addWidget(m_label);
    m_textEdit = new QTextEdit(this);
    m_textEdit->setObjectName(QStringLiteral("textEdit"));
    m_textEdit->setAcceptRichText(false);
    m_textEdit->setPlaceholderText(tr("Write here..."));
    m_textEdit->setStyleSheet(QStringLiteral("border: 1px solid #386ab3;\ncolor: black;\nbackground-color:white;"));
    m_textEdit->setFrameShape(QFrame::Box);
    m_textEdit->setFrameShadow(QFrame::Plain);
    m_textEdit->setMidLineWidth(1);
    m_verticalLayout->addWidget(m_textEdit);
    m_horizontalLayout = new QHBoxLayout();
    m_horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    m_horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_send = new QPushButton(tr("Send"), this);
    m_send->setObjectName(QStringLiteral("send"));
    m_horizontalLayout->addWidget(m_send);
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_horizontalLayout->addWidget(m_cancel);
    m_verticalLayout->addLayout(m_horizontalLayout);

    connect(m_send, &QPushButton::clicked, this, &SendLogDialog::on_send_clicked);
    connect(m_cancel, &QPushButton::clicked, this, &SendLogDialog::on_cancel_clicked);
}

void SendLogDialog::reset()
{
    m_textEdit->clear();
    m_description.clear();
}

bool SendLogDialog::takeHasDescription()
{
    const bool had = m_hasDescription;
    m_hasDescription = false;
    return had;
}

void SendLogDialog::on_send_clicked()
{
    const QString text = m_textEdit->toPlainText();
    if (!text.isEmpty()) {
        m_description = text;
        m_hasDescription = true;
    }
    emit sendLogs();
    close();
}

void SendLogDialog::on_cancel_clicked()
{
    close();
}

#include "moc_SendLogDialog.cpp"
