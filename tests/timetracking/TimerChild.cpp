#include "TimerChild.h"

#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#ifndef TIMER_CHILD
#error "TIMER_CHILD must name the timer_child program"
#endif

TimerChild::~TimerChild()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(3000);
    }
}

bool TimerChild::start(const QString& mode, const QProcessEnvironment& environment)
{
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(environment);
    m_process->setReadChannel(QProcess::StandardOutput);
    // The child's log goes to the test's own stderr.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(QStringLiteral(TIMER_CHILD),
                     {mode, m_service.apiUrl(), m_service.caFile(), m_email});
    return m_process->waitForStarted(10000);
}

QStringList TimerChild::lines()
{
    if (m_process) {
        m_partial += m_process->readAllStandardOutput();
        int end = -1;
        while ((end = m_partial.indexOf('\n')) >= 0) {
            m_lines << QString::fromUtf8(m_partial.left(end));
            m_partial.remove(0, end + 1);
        }
    }
    return m_lines;
}

int TimerChild::ticks()
{
    int count = 0;
    for (const QString& line : lines())
        count += line.startsWith(QLatin1String("TICK ")) ? 1 : 0;
    return count;
}

QDateTime TimerChild::lastTick()
{
    const QStringList all = lines();
    for (int i = all.size() - 1; i >= 0; --i) {
        if (all.at(i).startsWith(QLatin1String("TICK ")))
            return QDateTime::fromSecsSinceEpoch(all.at(i).mid(5).toLongLong(), Qt::UTC);
    }
    return {};
}

bool TimerChild::waitFinished(int timeoutMs)
{
    const bool done = tovi::test::waitFor([&] { return m_process->state() == QProcess::NotRunning; }, timeoutMs);
    lines();
    return done;
}

bool TimerChild::resume(LocalService& service, const QString& email, int* closed, int timeoutMs)
{
    TimerChild child(service, email);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!child.start(QStringLiteral("resume"), environment) || !child.waitFinished(timeoutMs))
        return false;
    for (const QString& line : child.lines()) {
        if (line.startsWith(QLatin1String("CLOSED ")))
            *closed = line.mid(7).toInt();
    }
    return child.process().exitStatus() == QProcess::NormalExit && child.process().exitCode() == 0;
}

QJsonArray TimerChild::serviceTimers(LocalService& service)
{
    return service.api("GET", QStringLiteral("/timers"), {}, QUrlQuery(QStringLiteral("per-page=1000")))
        .object()
        .value(QStringLiteral("timers"))
        .toArray();
}
