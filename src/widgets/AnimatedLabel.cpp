#include "widgets/AnimatedLabel.h"

#include "core/ScreenUtils.h"
#include "widgets/CountdownWidget.h"
#include "widgets/UiMetrics.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QStyleOption>
#include <QVBoxLayout>

namespace {
const QString textColor = QStringLiteral("#c7c7c7");
}

AnimatedLabel::AnimatedLabel(QWidget* parent)
    : QWidget(parent)
    , m_padding(UiMetrics::size(15))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setStyleSheet(QStringLiteral("AnimatedLabel { background-color: rgba(0, 0, 0, 0.85);"
                                 "border-radius: %1px; }")
                      .arg(UiMetrics::cornerRadius));

    m_rollDownAnimation = new QPropertyAnimation(this, "geometry", this);
    m_rollDownAnimation->setDuration(300);
    m_rollUpAnimation = new QPropertyAnimation(this, "geometry", this);
    m_rollUpAnimation->setDuration(300);
    m_displayTimer.setSingleShot(true);
    m_displayTimer.setInterval(1000);

    m_textLabel = new QLabel(this);
    m_textLabel->setAlignment(Qt::AlignCenter);
    m_textLabel->setStyleSheet(QStringLiteral("QLabel { color: %2; }").arg(textColor));
    m_countdown = new CountdownWidget(this);

    connect(m_rollDownAnimation, &QPropertyAnimation::finished, this,
            [this] { m_displayTimer.start(); });
    connect(&m_displayTimer, &QTimer::timeout, this, [this] {
        if (m_displayMs >= 0)
            m_rollUpAnimation->start();
    });
    connect(m_rollUpAnimation, &QPropertyAnimation::finished, this, &AnimatedLabel::stop);
    connect(m_rollDownAnimation, &QPropertyAnimation::finished, m_countdown,
            &CountdownWidget::restart);

    auto* row = new QHBoxLayout(this);
    row->addWidget(m_textLabel);
    auto* column = new QVBoxLayout;
    // Lowers the bars a little, level with the text's x-height.
    column->addSpacing(UiMetrics::size(2));
    column->addWidget(m_countdown);
    row->addLayout(column);
    row->setAlignment(Qt::AlignCenter);
    row->setSpacing(UiMetrics::size(15));
}

void AnimatedLabel::setText(const QString& text)
{
    m_textLabel->setText(text);
}

QString AnimatedLabel::text() const
{
    return m_textLabel->text();
}

void AnimatedLabel::setTimings(int rollDownMs, int displayMs, int rollUpMs, bool showCountdown)
{
    m_showCountdown = showCountdown;
    m_countdown->setVisible(showCountdown);
    // Three bars vanish at a quarter, half and three quarters of the display time.
    if (showCountdown)
        m_countdown->setInterval(displayMs / 4);
    m_rollDownAnimation->setDuration(rollDownMs);
    m_displayMs = displayMs;
    if (displayMs >= 0)
        m_displayTimer.setInterval(displayMs);
    m_rollUpAnimation->setDuration(rollUpMs);
}

void AnimatedLabel::setScreen(QScreen* screen)
{
    if (!screen)
        return;
    const int m2 = UiMetrics::size(2);
    const int m5 = UiMetrics::size(5);
    const int m15 = UiMetrics::size(15);
    m_padding = m15;
    m_textLabel->setStyleSheet(QStringLiteral("QLabel { font-size: %1px; color: %2; }")
                                   .arg(UiMetrics::size(14))
                                   .arg(textColor));
    m_textLabel->ensurePolished();

    const QRect screenRect = ScreenUtils::screenGeometry(screen);
    const QRect textRect = QFontMetrics(m_textLabel->font()).boundingRect(m_textLabel->text());
    int width = textRect.width() + 2 * m_padding;
    if (m_showCountdown)
        width += 3 * m5 + 2 * m2 + m15;
    const int height = int(m15 + textRect.height() + ScreenUtils::devicePixelRatio(screen) * m2);
    const QPoint desktopOrigin = ScreenUtils::virtualDesktopRect().topLeft();
    const QRect up(QPoint(screenRect.left() + (screenRect.width() - width) / 2,
                          screenRect.top() + m5)
                       - desktopOrigin,
                   QSize(width, height));

    setFixedSize(width, height);
    m_rollDownAnimation->setStartValue(up);
    m_rollDownAnimation->setEndValue(up.translated(0, m5));
    m_rollUpAnimation->setStartValue(up.translated(0, m5));
    m_rollUpAnimation->setEndValue(up);
}

void AnimatedLabel::start()
{
    show();
    m_rollDownAnimation->start();
}

void AnimatedLabel::stop()
{
    hide();
    m_displayTimer.stop();
    m_rollDownAnimation->stop();
    m_rollUpAnimation->stop();
}

void AnimatedLabel::rollDown()
{
    if (isVisible())
        m_displayTimer.start();
}

void AnimatedLabel::paintEvent(QPaintEvent*)
{
    // A plain QWidget subclass paints no style-sheet background of its own.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

#include "moc_AnimatedLabel.cpp"
