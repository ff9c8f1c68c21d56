#include "widgets/InnerShadowWidget.h"

#include "widgets/UiMetrics.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>

namespace {

QGraphicsDropShadowEffect* makeShadow(QObject* parent, qreal blurRadius)
{
    auto* effect = new QGraphicsDropShadowEffect(parent);
    effect->setOffset(0, 0);
    effect->setColor(QColor(0, 0, 0, 80));
    effect->setBlurRadius(blurRadius);
    return effect;
}

} // namespace

void InnerShadowWidget::setupShadows()
{
    const int m2 = UiMetrics::size(2);
    const int m5 = UiMetrics::size(5);
    // The blur is measured in device pixels: a high-density screen needs more to look the same.
    qreal blurRadius = UiMetrics::size(7);
    if (devicePixelRatioF() >= 2)
        blurRadius *= 3;

    m_leftShadow = new QFrame(this);
    m_leftShadow->setFixedWidth(m5);
    m_leftShadow->setFixedHeight(height());
    m_leftShadow->setFrameShape(QFrame::VLine);
    m_leftShadow->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    m_leftShadow->setLineWidth(m5);
    m_leftShadow->setGraphicsEffect(makeShadow(m_leftShadow, blurRadius));
    m_leftShadow->move(-(m_leftShadow->width() - 1) - m2, 0);

    m_topShadow = new QFrame(this);
    m_topShadow->setFixedHeight(m5);
    m_topShadow->setFixedWidth(width());
    m_topShadow->setFrameShape(QFrame::HLine);
    m_topShadow->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_topShadow->setLineWidth(m5);
    m_topShadow->setGraphicsEffect(makeShadow(m_topShadow, blurRadius));
    m_topShadow->move(0, -(m_topShadow->height() - 1) - m2);

    m_leftShadow->show();
    m_topShadow->show();
}

void InnerShadowWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_leftShadow)
        m_leftShadow->setFixedHeight(height());
    if (m_topShadow)
        m_topShadow->setFixedWidth(width());
}

#include "moc_InnerShadowWidget.cpp"
