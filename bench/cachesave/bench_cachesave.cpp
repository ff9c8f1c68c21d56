// What a save of the screenshot cache costs the GUI thread with five 4K pictures in it: the call
// itself (the list handed to the cache database) and every event the GUI thread handles until
// the record is in the file (the database's worker scrambles and writes it), beside the whole
// cost when the same save runs at once on the GUI thread (immediate writes).
// Prints the median, fastest and slowest of kRuns runs, in milliseconds.
// Run: scripts/run-test.sh unit build/bench/bench_cachesave
#include "capture_frame/CacheManager.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Scrambler.h"
#include "entities/User.h"

#include "TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLinearGradient>
#include <QPainter>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRuns = 7;

// Counts the time the GUI thread spends handling events, outermost calls only.
class TimingApplication : public QApplication
{
public:
    using QApplication::QApplication;
    qint64 busyNs = 0;

    bool notify(QObject* receiver, QEvent* event) override
    {
        // The database's worker delivers its events through here too.
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        if (m_depth++ > 0) {
            const bool result = QApplication::notify(receiver, event);
            --m_depth;
            return result;
        }
        QElapsedTimer timer;
        timer.start();
        const bool result = QApplication::notify(receiver, event);
        busyNs += timer.nsecsElapsed();
        --m_depth;
        return result;
    }

private:
    int m_depth = 0;
};

// A 3840 x 2160 screen with detail for the PNG encoder: gradients, panels and text.
QPixmap screen(int seed)
{
    QImage image(3840, 2160, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient background(0, 0, image.width(), image.height());
    background.setColorAt(0, QColor(40 + seed * 20, 60, 110));
    background.setColorAt(1, QColor(200, 170, 120 + seed * 10));
    painter.fillRect(image.rect(), background);
    painter.fillRect(QRect(120, 120, 1800, 1900), Qt::white);
    painter.setPen(Qt::black);
    QFont font = painter.font();
    font.setPixelSize(28);
    painter.setFont(font);
    for (int line = 0; line < 60; ++line) {
        painter.drawText(150, 170 + line * 30, QStringLiteral("%1 The quick brown fox jumps over the lazy dog; %2")
                                                   .arg(line).arg(line * 7919 % 1000 + seed));
    }
    return QPixmap::fromImage(image);
}

struct Figures
{
    std::vector<double> values;
    void print(const char* what)
    {
        std::sort(values.begin(), values.end());
        std::printf("%-58s median %8.2f ms   min %8.2f   max %8.2f\n", what, values[values.size() / 2], values.front(),
                    values.back());
    }
};

// Without reading: a read of an entry on its way waits for it, and that wait is not an event.
bool waitForWrites()
{
    return tovi::test::waitFor([] { return CacheStorage::instance().pendingWrites() == 0; }, 60000);
}

bool waitForRecord(const QString& marker)
{
    return tovi::test::waitFor([&marker] {
        return CacheStorage::instance().getData(CacheStorage::ScreenshotsCacheType, marker).isValid();
    }, 60000);
}

} // namespace

int main(int argc, char** argv)
{
    TimingApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    tovi::test::prepareApplication();
    User* user = Globals::instance().options()->user();
    user->setEmail(QStringLiteral("bench@example.org"));
    user->setId(7);
    CacheStorage& store = CacheStorage::instance();
    store.init();
    if (!store.database.isOpen()) {
        std::printf("cache database did not open\n");
        return 1;
    }

    CacheManager* cache = Globals::instance().cacheManager();
    for (int i = 0; i < CacheManager::kMaxImages; ++i) {
        const QPixmap picture = screen(i);
        cache->push(picture, picture.rect());
    }
    waitForRecord(QStringLiteral("7"));

    Figures call, busy, wall, immediate;
    for (int run = 0; run < kRuns; ++run) {
        // Settle what earlier runs left, then time one save and the events until it is written.
        QCoreApplication::processEvents();
        const QString marker = QStringLiteral("marker-%1").arg(run);
        app.busyNs = 0;
        QElapsedTimer timer;
        timer.start();
        cache->save();
        call.values.push_back(timer.nsecsElapsed() / 1e6);
        // The database writes in order: the marker follows the cache's record.
        store.save(CacheStorage::ScreenshotsCacheType, run, marker);
        waitForWrites();
        wall.values.push_back(timer.nsecsElapsed() / 1e6);
        busy.values.push_back(call.values.back() + app.busyNs / 1e6);
        if (!waitForRecord(marker)) {
            std::printf("the marker was not written\n");
            return 1;
        }

        store.syncWrites = true;
        timer.restart();
        cache->save();
        immediate.values.push_back(timer.nsecsElapsed() / 1e6);
        store.syncWrites = false;
    }

    // The part of the GUI thread's share that is the database's own write of the bytes.
    Figures write;
    QVariantList list;
    for (const CachedImage& entry : cache->images())
        list << QVariant::fromValue(entry.prop()) << QVariant::fromValue(entry.pixmap);
    const QVariant scrambled = scrambleVariant(QVariant(list), scrambleSeed(ScrambleStore::UserCache));
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        store.saveData(CacheStorage::ScreenshotsCacheType, QStringLiteral("probe"), scrambled);
        write.values.push_back(timer.nsecsElapsed() / 1e6);
    }

    const QVariant record = store.getData(CacheStorage::ScreenshotsCacheType, QStringLiteral("7"));
    {
        QSqlQuery query(store.database);
        query.exec(QStringLiteral("SELECT length(data) FROM cache WHERE type = 16 AND mykey = '7'"));
        if (query.next())
            std::printf("stored record: %.1f MB\n", query.value(0).toLongLong() / 1e6);
    }
    std::printf("cache save of five 3840 x 2160 pictures (%d runs)\n", kRuns);
    call.print("save() call on the GUI thread");
    busy.print("GUI thread's share until the record is written");
    wall.print("until the record is written (wall clock)");
    immediate.print("the same save with immediate writes (all on GUI)");
    write.print("the database write of the scrambled record alone");
    std::printf("record holds %d elements\n", int(record.toList().size()));
    store.close();
    Globals::instance().shutdown();
    return 0;
}
