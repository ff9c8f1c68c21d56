#include "mainform/CategoryDialog.h"

#include "widgets/UiMetrics.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

CategoryDialog::CategoryDialog(QWidget* parent)
    : CategoryDialogBase(parent)
    , m_nameEdit(new QLineEdit(frame()))
    , m_weightEdit(new QLineEdit(frame()))
    , m_saveButton(new QPushButton(tr("Save"), frame()))
    , m_nameCaption(new QLabel(tr("Name"), frame()))
    , m_weightCaption(new QLabel(tr("Weight"), frame()))
{
    frame()->setStyleSheet(
        QStringLiteral("QFrame{background: white; border-radius: %1px; border: 1px solid gray;}").arg(UiMetrics::size(3)));

    m_nameEdit->setFixedWidth(UiMetrics::size(380));
    m_nameEdit->setPlaceholderText(tr("Name of new tag"));
    m_weightEdit->setFixedWidth(UiMetrics::size(380));
    m_weightEdit->setPlaceholderText(tr("Weight"));
    m_weightEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{1,6}")), m_weightEdit));
    frameLayout()->addWidget(m_nameEdit);
    frameLayout()->addWidget(m_weightEdit);
    m_saveButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_saveButton, 0, Qt::AlignHCenter);
    frameLayout()->addLayout(buttons);

    for (QLabel* caption : {m_nameCaption, m_weightCaption}) {
        caption->setStyleSheet(QStringLiteral("background: white; color: gray; border: 1px solid transparent"));
        caption->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
        caption->adjustSize();
        caption->hide();
    }
    // On the top border of each field.
    m_nameCaption->move(UiMetrics::size(40), UiMetrics::size(25) - m_nameCaption->height() / 2);
    m_weightCaption->move(UiMetrics::size(40), UiMetrics::size(80));

    for (QLineEdit* edit : {m_nameEdit, m_weightEdit}) {
        connect(edit, &QLineEdit::textEdited, this, &CategoryDialog::updateCaptions);
        connect(edit, &QLineEdit::textChanged, this, &CategoryDialog::updateCaptions);
        connect(edit, &QLineEdit::returnPressed, this, &CategoryDialog::save);
    }
    connect(m_saveButton, &QPushButton::clicked, this, &CategoryDialog::save);
    m_nameEdit->setFocus();
}

void CategoryDialog::setValues(const QString& name, const QString& weight)
{
    m_nameEdit->setText(name);
    m_weightEdit->setText(weight);
}

void CategoryDialog::setWeight(const QString& weight)
{
    m_weightEdit->setText(weight);
}

void CategoryDialog::updateCaptions()
{
    m_nameCaption->setVisible(!m_nameEdit->text().isEmpty());
    m_weightCaption->setVisible(!m_weightEdit->text().isEmpty());
    m_nameCaption->raise();
    m_weightCaption->raise();
}

void CategoryDialog::save()
{
    // A nameless tag, or a tag renamed to nothing, is of no use to anyone.
    if (m_nameEdit->text().trimmed().isEmpty()) {
        m_nameEdit->setFocus();
        return;
    }
    emit changed(m_nameEdit->text(), m_weightEdit->text());
}

#include "moc_CategoryDialog.cpp"
