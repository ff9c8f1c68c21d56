#include "capture_frame/RecordIntervalButton.h"

#include "capture_frame/RecordButton.h"
#include "core/Globals.h"
#include "core/Settings.h"

#include <QDebug>
#include <QPaintEvent>
#include <QPainter>

RecordIntervalButton::RecordIntervalButton(QWidget* parent)
    : QPushButton(parent)
    , m_hint(QStringLiteral("Set Countdown"))
    , m_intervals{{0, QStringLiteral("0.5")}, {1, QStringLiteral("1")}, {2, QStringLiteral("2")},
                  {3, QStringLiteral("3")}}
{
    RecordButton::applyDialLook(this);
    connect(this, &QPushButton::clicked, this, &RecordIntervalButton::onClicked);
}

void RecordIntervalButton::onClicked()
{
    m_intervalIndex = (m_intervalIndex + 1) % m_intervals.size();
    emit interval(m_intervals.value(m_intervalIndex).toDouble());
    Settings* settings = Globals::instance().settings();
    settings->setSkipVideoTimer(m_intervalIndex);
    settings->save();
    update();
}

void RecordIntervalButton::restoreInterval()
{
    Settings* settings = Globals::instance().settings();
    int stored = settings->skipVideoTimer();
    if (stored == 0)
        return;
    if (stored < 0 || stored >= m_intervals.size()) {
        qInfo() << "RecordIntervalButton: stored countdown index" << stored << "is unknown, using 0";
        settings->setSkipVideoTimer(0);
        settings->save();
        stored = 0;
    }
    m_intervalIndex = stored;
    emit interval(m_intervals.value(stored).toDouble());
    update();
}

void RecordIntervalButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect square = RecordButton::dialSquare(this);
    painter.setPen(Qt::white);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(square);
    painter.drawText(square, Qt::AlignCenter, m_intervals.value(m_intervalIndex));
    event->accept();
}

#include "moc_RecordIntervalButton.cpp"
