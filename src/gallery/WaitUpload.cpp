#include "gallery/WaitUpload.h"

#include "kits/WaitingSpinnerWidget.h"
#include "widgets/UiMetrics.h"

#include <QLabel>

WaitUpload::WaitUpload(QWidget* parent, Qt::WindowFlags f)
    : QWidget(parent, f)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const int side = UiMetrics::size(150);
    setFixedSize(side, side);

    auto* background = new QWidget(this);
    background->setFixedSize(side, side);
    background->setStyleSheet(QStringLiteral("background-color: #80000000;  border-radius: %1px;")
                                  .arg(2 * UiMetrics::size(3)));

    m_spinner = new WaitingSpinnerWidget(this, true, true);
    m_spinner->setColor(Qt::white);

    auto* label = new QLabel(tr("Uploading..."), this);
    label->setFixedWidth(side);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: white; background: transparent; font-size: %1px;")
                             .arg(UiMetrics::size(20)));
    label->adjustSize();
    // Below the spinner, in the lower quarter.
    label->move(0, side - side / 4 - label->height() / 2);

    label->show();
    m_spinner->show();
    m_spinner->start();
}

#include "moc_WaitUpload.cpp"
