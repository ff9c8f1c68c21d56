#include "CaptureTestSupport.h"

#include "TestSupport.h"
#include "XTestInput.h"

#include "timetracking/KeyMouseEventsTracker.h"
#include "timetracking/UiohookWorker.h"

#include <QPainter>

namespace tovi::test {

bool startInputHook()
{
    static bool running = false;
    if (running)
        return true;
    bool started = false;
    QObject context;
    QObject::connect(UiohookWorker::instance(), &UiohookWorker::started, &context, [&] { started = true; });
    KeyMouseEventsTracker::instance()->startUiohookWorker();
    running = waitFor([&] { return started; });
    return running;
}

bool tapKeys(XTestInput& input, std::initializer_list<int> evdevCodes)
{
    int released = 0;
    QObject context;
    QObject::connect(KeyMouseEventsTracker::instance(), &KeyMouseEventsTracker::keyReleased, &context,
                     [&] { ++released; });
    input.chord(evdevCodes);
    input.sync();
    return waitFor([&] { return released >= int(evdevCodes.size()); }, 5000);
}

int pixelsNear(const QImage& image, const QRect& area, const QColor& colour)
{
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) < 40 && qAbs(c.green() - colour.green()) < 40
                && qAbs(c.blue() - colour.blue()) < 40)
                ++count;
        }
    }
    return count;
}

void ToolbarHostWidget::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), QColor(70, 90, 110));
}

} // namespace tovi::test
