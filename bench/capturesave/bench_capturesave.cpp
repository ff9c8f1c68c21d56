// What a Save from the capture overlay costs, from the command to the file closed with its
// metadata: the overlay over a busy desktop with the whole desktop selected, then
// `onScreenshotSave` (the annotated area rendered into the screenshot cache, the upload handed
// to the local service, the PNG with its metadata written). Beside it the steps one by one, the
// file written first and stamped in a second pass, and Qt's own PNG and JPEG (quality 80)
// encoders on the same picture as anchors. Prints the median, fastest and slowest of kRuns
// runs in milliseconds, wall clock and the GUI thread's CPU time.
// Run it on one 1920 x 1080 screen:  scripts/run-test.sh x11 build/bench/bench_capturesave
// and on two screens side by side:
//   TOVI_XEPHYR_ARGS="+xinerama -extension RANDR +extension RECORD +extension XTEST -br -origin 0,0
//   -screen 800x600 -origin 800,0 -screen 640x480" scripts/run-test.sh x11 build/bench/bench_capturesave
#include "LocalService.h"
#include "SignedInService.h"
#include "TestSupport.h"

#include "capture_frame/CacheManager.h"
#include "capture_frame/CaptureFrame.h"
#include "capture_frame/FrameMode.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/ScreenUtils.h"
#include "core/Settings.h"
#include "entities/User.h"
#include "recording/FileMetadata.h"
#include "widgets/UiMetrics.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

constexpr int kRuns = 9;

CaptureFrame* overlay() { return Globals::instance().captureFrame(); }

// Something like a busy working screen on every screen: panels, gradients and lines of text.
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
        for (int line = 0; 90 + line * 21 < height() - 60; ++line) {
            painter.drawText(80, 90 + line * 21,
                             QStringLiteral("%1 The quick brown fox jumps over the lazy dog; 0123456789 (%2)")
                                 .arg(line).arg(line * 7919 % 1000));
        }
    }
};

struct Figures
{
    std::vector<double> values;
    void add(qint64 ns) { values.push_back(ns / 1e6); }
    void print(const char* what)
    {
        if (values.empty()) {
            std::printf("%-46s no runs\n", what);
            return;
        }
        std::sort(values.begin(), values.end());
        std::printf("%-46s median %7.2f ms   (fastest %7.2f, slowest %7.2f)\n", what, values[values.size() / 2],
                    values.front(), values.back());
    }
};

// Opens the overlay and selects the whole desktop, ready to annotate.
bool openWithWholeDesktop()
{
    overlay()->instantScreen();
    if (!tovi::test::waitFor([] { return overlay()->isVisible() && overlay()->startTimings().painted >= 0; }))
        return false;
    overlay()->setSelectionRect(QRect(QPoint(0, 0), overlay()->size()));
    overlay()->changeModeAfterRegionSelection();
    QCoreApplication::processEvents();
    return overlay()->mode() == FrameMode::Annotating || overlay()->mode() == FrameMode::AreaSelected;
}

bool waitClosed()
{
    return tovi::test::waitFor([] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !overlay()->isVisible();
    });
}

qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Wall-clock time of the step; its CPU time on this thread goes to `cpu` when given.
qint64 timed(const std::function<void()>& step, Figures* cpu = nullptr)
{
    const qint64 cpuStart = threadCpuNs();
    QElapsedTimer timer;
    timer.start();
    step();
    const qint64 wall = timer.nsecsElapsed();
    if (cpu)
        cpu->add(threadCpuNs() - cpuStart);
    return wall;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    tovi::test::prepareApplication();
    UiMetrics::init();

    LocalService service;
    SignedInService signedIn(service);
    if (!signedIn.start(5000) || !signedIn.reset(QString())) {
        std::printf("the local service did not start: %s\n", qPrintable(signedIn.errorString()));
        return 1;
    }
    User* user = Globals::instance().options()->user();
    user->setEmail(LocalService::demoEmail());
    user->setId(1);
    CacheStorage::instance().init();
    QTemporaryDir folder;
    Settings* settings = Globals::instance().settings();
    settings->setRecordingDir(folder.path());
    settings->setGalleryVisibleAfterScreenshot(0);
    Globals::instance().initCaptureFrame();

    Desktop desktop;
    desktop.show();
    if (!QTest::qWaitForWindowExposed(&desktop)) {
        std::printf("the desktop window was never shown\n");
        return 1;
    }
    QTest::qWait(300);

    const QRect desktopRect = ScreenUtils::virtualDesktopRect();
    std::printf("desktop %dx%d on %d screen(s), %d runs\n", desktopRect.width(), desktopRect.height(),
                int(QGuiApplication::screens().size()), kRuns);

    Figures save, saveCpu, render, renderCpu, stamped, twoPasses, qtPng, qtJpeg;
    QPixmap picture;
    for (int run = 0; run < kRuns; ++run) {
        if (!openWithWholeDesktop()) {
            std::printf("the overlay did not open\n");
            return 1;
        }
        save.add(timed([] { overlay()->onScreenshotSave(); }, &saveCpu));
        if (!waitClosed()) {
            std::printf("the overlay did not close after Save\n");
            return 1;
        }
        const QStringList files = QDir(folder.path()).entryList({QStringLiteral("*.png")}, QDir::Files);
        if (files.size() != 1) {
            std::printf("Save left %d files\n", int(files.size()));
            return 1;
        }
        QFile::remove(folder.filePath(files.first()));

        // The same steps one by one.
        if (!openWithWholeDesktop())
            return 1;
        render.add(timed([&] { picture = overlay()->captureSelectionToCache(); }, &renderCpu));
        overlay()->closeFrame();
        waitClosed();
        const QString path = folder.filePath(QStringLiteral("steps.png"));
        const QImage rendered = picture.toImage();
        stamped.add(timed([&] { savePngWithMetadata(rendered, path); }));
        QFile::remove(path);
        twoPasses.add(timed([&] {
            picture.save(path);
            updateFileMetadata(path);
        }));
        QFile::remove(path);

        QImage image = picture.toImage();
        qtPng.add(timed([&] {
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        }));
        qtJpeg.add(timed([&] {
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "JPEG", 80);
        }));
        // Let the uploads of this run go out and come back.
        QTest::qWait(300);
    }

    std::printf("picture %dx%d device pixels\n", picture.width(), picture.height());
    save.print("Save: command to file closed (goal <= 150)");
    saveCpu.print("  its CPU time on the GUI thread");
    render.print("  render the area into the cache");
    renderCpu.print("    its CPU time");
    stamped.print("  write the PNG with its metadata");
    twoPasses.print("beside: PNG written, then stamped in a 2nd pass");
    qtPng.print("anchor: Qt's PNG of the picture (in memory)");
    qtJpeg.print("anchor: Qt's JPEG at quality 80 (in memory)");
    if (!qtPng.values.empty() && !save.values.empty())
        std::printf("ratio Save / Qt's PNG: %.2f\n", save.values[save.values.size() / 2] / qtPng.values[qtPng.values.size() / 2]);

    CacheStorage::instance().close();
    signedIn.stop();
    return 0;
}
