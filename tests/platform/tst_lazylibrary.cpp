// The program's FFmpeg is loaded by its first call: calls of every shape (many arguments, on the
// stack too, floating point, structures by value, from several threads at once) reach the real
// functions and come back with their results.
#include "platform/LazyLibrary.h"

#include <QFile>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

#include <dlfcn.h>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
#include <libavutil/rational.h>
#include <libswscale/swscale.h>
}

namespace LazyLibrary {
Set& ffmpegSet();
}

namespace {

bool mapped(const char* library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

} // namespace

class TestLazyLibrary : public QObject
{
    Q_OBJECT
private slots:
    void firstCallsFromSeveralThreadsLoadOnce()
    {
        QVERIFY(!mapped("libavutil.so"));
        QVERIFY(!mapped("libswscale.so"));
        QVERIFY(!LazyLibrary::isLoaded(LazyLibrary::ffmpegSet()));

        std::atomic<bool> go{false};
        std::atomic<int> right{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&go, &right, i] {
                while (!go.load())
                    std::this_thread::yield();
                // Each thread enters through a different function.
                const bool ok = i % 2 ? av_rescale_q(3 * 90000, AVRational{1, 90000}, AVRational{1, 1000}) == 3000
                                      : avutil_version() == LIBAVUTIL_VERSION_INT;
                if (ok)
                    ++right;
            });
        }
        go = true;
        for (std::thread& thread : threads)
            thread.join();

        QCOMPARE(right.load(), 8);
        QVERIFY(LazyLibrary::isLoaded(LazyLibrary::ffmpegSet()));
        QVERIFY(mapped("libavutil.so"));
        QVERIFY(mapped("libswscale.so"));
    }

    void argumentsOfEveryKindArrive()
    {
        // A double in a vector register, a structure back in registers.
        const AVRational half = av_d2q(0.5, 100);
        QCOMPARE(half.num, 1);
        QCOMPARE(half.den, 2);
        QCOMPARE(av_q2d(av_mul_q(AVRational{3, 4}, AVRational{2, 3})), 0.5);
        // Pointers in and out.
        AVDictionary* dictionary = nullptr;
        QCOMPARE(av_dict_set(&dictionary, "creation_time", "2026-01-02T03:04:05Z", 0), 0);
        QCOMPARE(av_dict_set_int(&dictionary, "count", 42, 0), 0);
        const AVDictionaryEntry* entry = av_dict_get(dictionary, "count", nullptr, 0);
        QVERIFY(entry);
        QCOMPARE(QByteArray(entry->value), QByteArray("42"));
        QCOMPARE(av_dict_count(dictionary), 2);
        av_dict_free(&dictionary);
        QVERIFY(!dictionary);
        // Ten arguments: the last four on the stack.
        SwsContext* context = sws_getContext(64, 32, AV_PIX_FMT_BGR0, 64, 32, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                                             nullptr, nullptr, nullptr);
        QVERIFY(context);
        // A white picture comes out as full-range white luma in limited range (235).
        std::vector<uint8_t> bgr(64 * 32 * 4, 0xff);
        std::vector<uint8_t> y(64 * 32), u(32 * 16), v(32 * 16);
        const uint8_t* source[1] = {bgr.data()};
        const int sourceStride[1] = {64 * 4};
        uint8_t* target[3] = {y.data(), u.data(), v.data()};
        const int targetStride[3] = {64, 32, 32};
        QCOMPARE(sws_scale(context, source, sourceStride, 0, 32, target, targetStride), 32);
        QCOMPARE(int(y[64 * 16 + 10]), 235);
        sws_freeContext(context);
    }

    void slotsHoldTheRealFunctions()
    {
        // The program's own names are hidden: the loader's answer is the library's function.
        void* real = dlsym(RTLD_DEFAULT, "av_rescale_q");
        QVERIFY(real);
        QVERIFY(reinterpret_cast<void*>(&av_rescale_q) != real);
        Dl_info info{};
        QVERIFY(dladdr(real, &info));
        QVERIFY(QByteArray(info.dli_fname).contains("libavutil.so"));
    }
};

QTEST_GUILESS_MAIN(TestLazyLibrary)
#include "tst_lazylibrary.moc"
