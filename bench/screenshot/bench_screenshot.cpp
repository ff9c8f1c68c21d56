// Cost of one periodic screenshot of tracked time on a 1920 x 1080 desktop, step by step: the
// grab of the desktop, the painting of the cursor trail and image, the scaling to the company's
// height, the JPEG encoding with its EXIF segment and the stored form. A full-screen window
// with text and gradients stands in for a working desktop, so the encoder has real detail to
// compress. Prints the median, fastest and slowest of kRuns runs per step, in milliseconds.
// Run it on an X display of its own: scripts/run-test.sh x11 build/bench/bench_screenshot
#include "core/Globals.h"
#include "core/Options.h"
#include "core/ScreenUtils.h"
#include "timetracking/Screenshot.h"

#include "TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kRuns = 30;

// Something like a busy working screen: panels, gradients and lines of text.
class Desktop : public QWidget
{
public:
    Desktop()
    {
        setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setGeometry(ScreenUtils::virtualDesktopRect());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QLinearGradient background(0, 0, width(), height());
        background.setColorAt(0, QColor(40, 60, 110));
        background.setColorAt(1, QColor(200, 170, 120));
        painter.fillRect(rect(), background);
        painter.fillRect(QRect(60, 60, width() / 2, height() - 120), Qt::white);
        painter.fillRect(QRect(width() / 2 + 100, 60, width() / 2 - 160, height() / 2), QColor(30, 30, 30));
        painter.setPen(Qt::black);
        for (int line = 0; line < 45; ++line) {
            painter.drawText(80, 90 + line * 21,
                             QStringLiteral("%1 The quick brown fox jumps over the lazy dog; 0123456789 (%2)")
                                 .arg(line).arg(line * 7919 % 1000));
        }
        painter.setPen(QColor(120, 220, 120));
        for (int line = 0; line < 24; ++line)
            painter.drawText(width() / 2 + 120, 90 + line * 21, QStringLiteral("$ make -j8 target_%1 && ./run").arg(line));
    }
};

struct Figures
{
    double median = 0;
    double fastest = 0;
    double slowest = 0;
};

// prepare runs untimed before each timed step.
Figures measure(const std::function<void()>& prepare, const std::function<void()>& step)
{
    std::vector<double> runs;
    for (int i = 0; i < kRuns; ++i) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        step();
        runs.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(runs.begin(), runs.end());
    return {runs[runs.size() / 2], runs.front(), runs.back()};
}

void print(const char* name, const Figures& figures)
{
    std::printf("%-34s median %7.2f ms   (fastest %7.2f, slowest %7.2f)\n", name, figures.median,
                figures.fastest, figures.slowest);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tovi::test::prepareApplication();
    Desktop desktop;
    desktop.show();
    if (!QTest::qWaitForWindowExposed(&desktop)) {
        std::printf("the desktop window was never shown\n");
        return 1;
    }
    QTest::qWait(200);

    const QRect rect = ScreenUtils::virtualDesktopRect();
    std::printf("desktop %dx%d, %d runs per step\n", rect.width(), rect.height(), kRuns);

    QPixmap grabbed;
    print("grab", measure([] {}, [&] { grabbed = Screenshot::grabDesktop(rect); }));
    if (grabbed.isNull()) {
        std::printf("the grab failed\n");
        return 1;
    }

    // A trail of a minute's moves drawn in, as a busy user leaves it.
    QList<QPoint> trail;
    for (int i = 0; i < 60; ++i)
        trail.append(QPoint(300 + i * 20, 400 + (i % 7) * 30));
    QPixmap painted;
    print("paint trail + cursor (60 points)", measure([&] { painted = grabbed.copy(); }, [&] {
              QPainter painter(&painted);
              painter.setRenderHint(QPainter::Antialiasing);
              Screenshot::paintTrailAndCursor(&painter, trail, trail.last(), Screenshot::cursorScale(rect.height()));
          }));

    for (int height : {480, 720, 1080}) {
        QPixmap scaled;
        const QByteArray label = QByteArray("scale to ") + QByteArray::number(height);
        print(label.constData(), measure([] {}, [&] { scaled = Screenshot::scaledToQuality(painted, height); }));
        QByteArray jpeg;
        const QByteArray encodeLabel = QByteArray("JPEG 80 + EXIF at ") + QByteArray::number(height);
        print(encodeLabel.constData(), measure([] {}, [&] { jpeg = Screenshot::encodeJpeg(scaled); }));
        std::printf("%-34s %7.1f KiB\n", "  bytes", jpeg.size() / 1024.0);
    }

    Screenshot stored;
    stored.setDateTime(QDateTime::currentDateTimeUtc());
    stored.setScreenshot(Screenshot::encodeJpeg(Screenshot::scaledToQuality(painted, 720)));
    QVariant variant;
    print("toVariant", measure([] {}, [&] { variant = stored.toVariant(); }));

    for (int height : {720, 1080}) {
        Globals::instance().options()->setScreensQuality(height);
        const QByteArray label = QByteArray("takeScreenShot, whole, at ") + QByteArray::number(height);
        print(label.constData(), measure([] {}, [&] {
                  Screenshot screenshot;
                  screenshot.takeScreenShot(QDateTime::currentDateTimeUtc());
              }));
    }
    return 0;
}
