#include "shell/WaitSaved.h"

#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QLabel>
#include <QProgressBar>

WaitSaved::WaitSaved(const QString& text, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , m_progressBar(new QProgressBar(this))
    , m_label(new QLabel(text, this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* background = new QWidget(this);
    background->setAttribute(Qt::WA_StyledBackground);
    background->setStyleSheet(QStringLiteral("background-color: #80000000;  border-radius: %1px;")
                                  .arg(2 * UiMetrics::size(3)));
    // Behind the bar and the text, which were made first.
    background->lower();

    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->setStyleSheet(
        QStringLiteral("    QProgressBar {border: 2px solid white;  text-align: center; color: white;}\n"
                       "    QProgressBar:horizontal {border: 1px solid gray;  background: transparent; }\n"
                       "    QProgressBar::chunk:horizontal {background: %1;} ")
            .arg(UiPalette::selectionColor.name(QColor::HexArgb)));

    m_label->setAlignment(Qt::AlignCenter);
    m_label->setStyleSheet(QStringLiteral("color: #f0f0f0; background: transparent; font-size: %1px;")
                               .arg(UiMetrics::size(15)));
    m_label->ensurePolished();
    m_progressBar->ensurePolished();

    // The panel widens to a long text and keeps a minimum width for a short one.
    const int width = std::max(m_label->sizeHint().width() + UiMetrics::size(50), UiMetrics::size(250));
    const int height = UiMetrics::size(100);
    setFixedSize(width, height);
    background->setFixedSize(width, height);
    m_progressBar->setFixedWidth(width - UiMetrics::size(20));
    m_progressBar->resize(m_progressBar->width(), m_progressBar->sizeHint().height());
    m_label->setFixedWidth(width);
    m_label->resize(width, m_label->sizeHint().height());

    const int barHeight = m_progressBar->height();
    const int labelHeight = m_label->height();
    const int y0 = (height - 1) / 2 - (barHeight - 1) / 2;
    m_progressBar->move((width - 1) / 2 - (m_progressBar->width() - 1) / 2, y0 + labelHeight / 2);
    m_label->move(0, y0 + UiMetrics::size(2) - labelHeight / 2);
    m_progressBar->show();
    m_label->show();
}

void WaitSaved::setValue(int value)
{
    if (value == m_progressBar->value())
        return;
    // The bar paints a changed value at once, flushing the whole translucent panel from inside
    // whatever reported the progress; painted with the next turn's updates instead.
    m_progressBar->setUpdatesEnabled(false);
    m_progressBar->setValue(value);
    m_progressBar->setUpdatesEnabled(true);
}

int WaitSaved::value() const { return m_progressBar->value(); }

QString WaitSaved::text() const { return m_label->text(); }

#include "moc_WaitSaved.cpp"
