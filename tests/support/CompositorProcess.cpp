#include "CompositorProcess.h"

#include "TestSupport.h"

#include "platform/CompositingManager.h"

CompositorProcess::~CompositorProcess()
{
    stop();
}

bool CompositorProcess::start()
{
    if (isRunning())
        return true;
    m_process.start(QStringLiteral("xcompmgr"), QStringList());
    if (!m_process.waitForStarted(3000))
        return false;
    return tovi::test::waitFor([] { return compositingManagerRunning(); }, 5000);
}

bool CompositorProcess::stop()
{
    if (!isRunning())
        return true;
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    return tovi::test::waitFor([] { return !compositingManagerRunning(); }, 5000);
}
