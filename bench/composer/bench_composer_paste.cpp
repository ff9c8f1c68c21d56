// What the composer's refusals and a big pasted picture cost the GUI thread, against the local
// service (the composer signed in, as in its tests):
// - a 10 MB text pasted is refused by its length; anchor: reading the text out of the paste;
// - a 16000 x 16000 picture pasted as PNG data and as an image is refused by its size; anchor:
//   reading the size from the PNG's header;
// - files that are no regular readable file or too big, dropped and pasted, are refused with a
//   status; anchor: the same route with a missing file (the plainest refusal);
// - a 6000 x 4000 picture pasted as PNG data and as an image is prepared off the GUI thread: the
//   paste call and, until the picture is uploaded, the longest stall of the GUI thread and the
//   processor time the thread spent in it (near the stall's length when the thread was busy, near
//   zero when it waited for a core).
// Medians of the rounds; the load average is printed, as these machines are shared:
//   bash scripts/run-test.sh x11 build/bench/bench_composer_paste [rounds]

#include "ComposerBench.h"
#include "ComposerFixture.h"
#include "StallMeter.h"

#include "comments/AttachmentLimits.h"
#include "comments/CommentTextEdit.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QImageReader>
#include <QLocalServer>
#include <QMimeData>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <sys/stat.h>

using namespace composerbench;

namespace {

double msSince(const QElapsedTimer& timer) { return timer.nsecsElapsed() / 1e6; }

double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

QMimeData* urlData(const QString& path)
{
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(path)});
    return data;
}

// The time from a drop or paste of `path` to the composer's status line (-1 when none came).
double refuse(CommentEditor* editor, const QString& path, bool drop)
{
    QElapsedTimer since;
    double statusAfter = -1;
    QObject context;
    QObject::connect(editor, &BaseEditor::statusShowed, &context, [&] {
        if (statusAfter < 0)
            statusAfter = msSince(since);
    });
    CommentTextEdit* edit = editor->textEdit();
    if (drop) {
        std::unique_ptr<QMimeData> data(urlData(path));
        QWidget* target = edit->viewport();
        const QPoint at = target->rect().center();
        since.start();
        QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        QDropEvent dropped(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
    } else {
        QGuiApplication::clipboard()->setMimeData(urlData(path));
        edit->setFocus();
        since.start();
        edit->paste();
    }
    return statusAfter;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tovi::test::prepareApplication();
    const int rounds = argc > 1 ? std::max(3, atoi(argv[1])) : 9;

    tovi::test::ComposerFixture fx;
    if (!fx.start() || !fx.reset()) {
        std::fprintf(stderr, "the composer did not start against the local service\n");
        return 1;
    }
    CommentEditor* editor = fx.editor;
    CommentTextEdit* edit = editor->textEdit();
    editor->setTicketId(101);
    std::printf("bench_composer_paste: %d rounds, load average %.1f on %d cores\n", rounds, loadAverage(),
                QThread::idealThreadCount());

    // A text over the limit.
    {
        QMimeData huge;
        huge.setText(QString(10 * 1024 * 1024, QLatin1Char('x')));
        std::vector<double> refused, anchor;
        for (int i = 0; i < rounds; ++i) {
            QElapsedTimer timer;
            timer.start();
            edit->insertFromMimeData(&huge);
            refused.push_back(msSince(timer));
            timer.restart();
            const QString text = huge.text();
            anchor.push_back(msSince(timer));
        }
        const double a = median(anchor);
        std::printf("10 MB text refused: %8.2f ms; reading it from the paste (anchor) %8.2f ms; ratio %.2f\n",
                    median(refused), a, a > 0 ? median(refused) / a : 0.0);
    }

    // A picture over the pixel limit.
    {
        QImage huge(16000, 16000, QImage::Format_Mono);
        huge.fill(1);
        const QByteArray png = tovi::test::pngOf(huge);
        for (const bool asPng : {true, false}) {
            QMimeData data;
            if (asPng)
                data.setData("image/png", png);
            else
                data.setImageData(huge);
            std::vector<double> refused, anchor;
            for (int i = 0; i < rounds; ++i) {
                QElapsedTimer timer;
                timer.start();
                edit->insertFromMimeData(&data);
                refused.push_back(msSince(timer));
                timer.restart();
                QByteArray bytes = png;
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::ReadOnly);
                (void)QImageReader(&buffer, "png").size();
                anchor.push_back(msSince(timer));
            }
            const double a = median(anchor);
            std::printf("16000 x 16000 picture as %-8s refused: %8.2f ms; its PNG header's size (anchor) %8.2f ms; "
                        "ratio %.1f\n",
                        asPng ? "PNG data" : "an image", median(refused), a, a > 0 ? median(refused) / a : 0.0);
        }
    }

    // Files that are refused, by drop and by paste.
    {
        QTemporaryDir dir;
        const QString fifo = dir.filePath("pipe.pdf");
        ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
        QLocalServer socket;
        socket.listen(dir.filePath("socket.bin"));
        const QString folder = dir.filePath("folder");
        QDir().mkpath(folder);
        const QString big = dir.filePath("big.bin");
        {
            QFile sparse(big);
            if (sparse.open(QIODevice::WriteOnly))
                sparse.resize(AttachmentLimits::kMaxFileSize + 1);
        }
        const QString missing = dir.filePath("missing.pdf");
        const struct {
            const char* name;
            QString path;
        } kinds[] = {{"FIFO", fifo}, {"socket", dir.filePath("socket.bin")}, {"device", QStringLiteral("/dev/zero")},
                     {"folder", folder}, {"over limit", big}};
        for (const bool drop : {true, false}) {
            std::vector<double> anchor;
            for (int i = 0; i < rounds; ++i)
                anchor.push_back(refuse(editor, missing, drop));
            const double a = median(anchor);
            std::printf("%s: a missing file refused after %.2f ms (anchor)\n", drop ? "drop" : "paste", a);
            for (const auto& kind : kinds) {
                std::vector<double> refused;
                for (int i = 0; i < rounds; ++i)
                    refused.push_back(refuse(editor, kind.path, drop));
                std::printf("%s: %-10s refused after %8.2f ms; ratio %.2f\n", drop ? "drop" : "paste", kind.name,
                            median(refused), a > 0 ? median(refused) / a : 0.0);
            }
        }
        std::fflush(stdout);
    }

    // A big picture, prepared off the GUI thread.
    {
        QImage image(6000, 4000, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = qRgb(x % 256, y % 256, (x + y) % 256);
        }
        const QByteArray png = tovi::test::pngOf(image);
        for (const bool asPng : {true, false}) {
            std::vector<double> calls, stalls, stallCpu;
            for (int i = 0; i < std::min(rounds, 3); ++i) {
                edit->clearAll();
                QMimeData data;
                if (asPng)
                    data.setData("image/png", png);
                else
                    data.setImageData(image);
                const int before = edit->uploads().size();
                StallMeter meter;
                meter.start();
                QElapsedTimer timer;
                timer.start();
                edit->insertFromMimeData(&data);
                calls.push_back(msSince(timer));
                const int id = edit->uploads().isEmpty() ? -1 : edit->uploads().lastKey();
                const bool uploaded = edit->uploads().size() > before && tovi::test::waitFor([&] {
                    return !edit->uploads().contains(id) || edit->uploads().value(id).isUploaded()
                        || edit->uploads().value(id).failed;
                }, 120000);
                meter.stop();
                if (!uploaded) {
                    std::fprintf(stderr, "the big picture was not uploaded\n");
                    break;
                }
                double longest = 0;
                double cpu = 0;
                for (size_t s = 0; s < meter.longStalls().size(); ++s) {
                    if (meter.longStalls().at(s).second > longest) {
                        longest = meter.longStalls().at(s).second;
                        cpu = meter.longStallsCpuMs().at(s);
                    }
                }
                stalls.push_back(std::max(longest, meter.longestMs()));
                stallCpu.push_back(cpu);
            }
            std::printf("6000 x 4000 picture as %-8s: the paste call %8.2f ms; longest stall until uploaded %8.2f ms "
                        "(%.2f ms of it busy)\n",
                        asPng ? "PNG data" : "an image", median(calls), median(stalls), median(stallCpu));
        }
    }
    std::printf("load average at the end %.1f\n", loadAverage());
    std::fflush(stdout);
    fx.stop();
    return 0;
}
