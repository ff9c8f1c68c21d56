#include "widgets/InfoDialog.h"

#include "widgets/UiMetrics.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The application style sheet, whether the metrics keep it as a value or hand it out from a
// function, and empty while they don't provide one.
template <typename Metrics>
auto appStyleSheetOf(int) -> decltype(QString(Metrics::appStyleSheet()))
{
    return Metrics::appStyleSheet();
}

template <typename Metrics>
auto appStyleSheetOf(long) -> decltype(QString(Metrics::appStyleSheet))
{
    return Metrics::appStyleSheet;
}

template <typename Metrics>
QString appStyleSheetOf(...)
{
    return QString();
}

} // namespace

InfoDialog::InfoDialog(QWidget* parent)
    : QDialog(parent)
{
    setStyleSheet(appStyleSheetOf<UiMetrics>(0));

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);

    auto* close = new QPushButton(tr("Close"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_message);
    layout->addWidget(close, 0, Qt::AlignCenter);
}

void InfoDialog::setText(const QString& text) { m_message->setText(text); }
