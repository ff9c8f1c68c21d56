// Cold start of the program to its main form painted with the cached data of the last session
// (token stored, per-user cache filled), measured from exec until the X server shows the
// signed-in window with the projects column drawn. Each mode runs `runs` times (12 unless the
// first argument says otherwise), in rounds that start every mode once, one after another, and
// prints the median; a bare Qt window in a program that links Qt Widgets alone
// (bench_bare_window), started the same way in the same rounds, is the anchor, and the ratio to
// it is printed: of the medians, and the median of each round's own ratio, which a machine whose
// load changes during the run moves least (the goal is judged on that one). The same window in this benchmark's own program, which links the program's library
// and everything it needs, is printed beside it for comparison with earlier figures. Also prints the resident memory (RSS and PSS)
// of the signed-in program once it is idle.
//
// With the main process started directly, the program's own start-up marks (TOVI_STARTUP_TRACE)
// give the breakdown from exec to the first paint, and the first run's resident memory is
// broken down by mapping (smaps). Lines the sound libraries print at start are counted.
//
// Modes: the main process started directly, and through the launcher; each with the xcb GL
// integration as the program chooses it (off) and with it forced on (QT_XCB_GL_INTEGRATION=
// xcb_glx, as a user may set it).
//
// With TOVI_BENCH_BASELINE naming an earlier build of the program, that build is measured too,
// traced like the main process, in the same rounds.
//
// Run: bash scripts/run-test.sh x11 build/bench/bench_startup [runs]
// (TOVI_BENCH_QUICK=1: the bare window and the main process only, and the baseline if named)
// (on a shared machine, pin it: taskset -c 2-5 bash scripts/run-test.sh ...)

#include "LocalService.h"
#include "SmapsBreakdown.h"
#include "TestSupport.h"

#include <QApplication>
#include <QHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <vector>

// X11 last: its macros clash with Qt names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

const char* const kBareTitle = "tovi-bench-bare-window";

struct Figures {
    double medianMs = 0;
    double minMs = 0;
    int failures = 0;
};

QString windowName(Display* display, Window window)
{
    XTextProperty property{};
    const Atom utf8Name = XInternAtom(display, "_NET_WM_NAME", False);
    QString name;
    if (XGetTextProperty(display, window, &property, utf8Name) && property.value) {
        name = QString::fromUtf8(reinterpret_cast<const char*>(property.value), int(property.nitems));
        XFree(property.value);
    }
    return name;
}

// The viewable top-level window whose name holds `title`, or 0.
Window findWindow(Display* display, const QString& title)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        if (windowName(display, children[i]).contains(title))
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

// The projects column is drawn: mostly light background with coloured logos in it.
bool projectsColumnPainted(Display* display, Window window)
{
    XImage* image = XGetImage(display, window, 0, 0, 70, 300, AllPlanes, ZPixmap);
    if (!image)
        return false;
    int light = 0;
    int coloured = 0;
    for (int y = 0; y < image->height; y += 2) {
        for (int x = 0; x < image->width; x += 2) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const int r = int((pixel >> 16) & 0xff), g = int((pixel >> 8) & 0xff), b = int(pixel & 0xff);
            if (r > 230 && g > 230 && b > 230)
                ++light;
            else if (qAbs(r - g) > 40 || qAbs(g - b) > 40 || qAbs(r - b) > 40)
                ++coloured;
        }
    }
    XDestroyImage(image);
    return light > 2000 && coloured > 40;
}

double monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

// Milliseconds from the start of `program` until its window is shown (and, for the program,
// its main form painted); -1 on a time-out. The process is left running in `process`. With
// `errors`, the standard error goes into that file and `startedAt` receives the monotonic
// clock's ms at the start.
double timeToWindow(QProcess& process, const QString& program, const QStringList& arguments,
                    const QProcessEnvironment& environment, const QString& title, bool program_,
                    const QString& errors = QString(), double* startedAt = nullptr)
{
    Display* display = XOpenDisplay(nullptr);
    QElapsedTimer clock;
    process.setProcessEnvironment(environment);
    if (errors.isEmpty())
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    else
        process.setStandardErrorFile(errors);
    clock.start();
    if (startedAt)
        *startedAt = monotonicMs();
    process.start(program, arguments);
    double result = -1;
    while (clock.elapsed() < 20000) {
        const Window window = findWindow(display, title);
        if (window && (!program_ || projectsColumnPainted(display, window))) {
            result = clock.nsecsElapsed() / 1e6;
            break;
        }
        QThread::usleep(1000);
    }
    XCloseDisplay(display);
    return result;
}

void endProcess(QProcess& process, const QString& program, const QProcessEnvironment& environment, bool graceful)
{
    if (graceful) {
        // A second instance tells the first to quit, which then writes its cache.
        QProcess quit;
        quit.setProcessEnvironment(environment);
        quit.start(program, {QStringLiteral("--main-process"), QStringLiteral("--quit")});
        quit.waitForFinished(10000);
        if (process.waitForFinished(15000))
            return;
    }
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// Whether a library whose file name holds `library` is mapped into the process.
bool mapped(qint64 pid, const char* library)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

// "Rss" and "Pss" of a process in MB, from smaps_rollup.
QPair<double, double> memoryOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    double rss = 0, pss = 0;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() >= 2 && parts[0] == "Rss:")
                rss = parts[1].toDouble() / 1024;
            if (parts.size() >= 2 && parts[0] == "Pss:")
                pss = parts[1].toDouble() / 1024;
        }
    }
    return {rss, pss};
}

// The start-up marks the program wrote ("startup-trace <monotonic ms> <thread CPU ms> <label>";
// earlier builds wrote no CPU time), as ms after `startedAt` and the marking thread's CPU ms (-1
// when not written), in order; and how many lines the sound libraries printed.
struct Mark
{
    QString label;
    double at = 0;
    double cpu = -1;
};

struct Trace
{
    std::vector<Mark> marks;
    int soundLines = 0;
};

Trace readTrace(const QString& errors, double startedAt)
{
    Trace trace;
    QFile file(errors);
    if (!file.open(QIODevice::ReadOnly))
        return trace;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("startup-trace ")) {
            const int space = line.indexOf(' ', 14);
            Mark mark;
            mark.at = line.mid(14, space - 14).toDouble() - startedAt;
            int labelAt = space + 1;
            const int next = line.indexOf(' ', labelAt);
            bool number = false;
            const double cpu = line.mid(labelAt, next - labelAt).toDouble(&number);
            if (number && next > 0) {
                mark.cpu = cpu;
                labelAt = next + 1;
            }
            mark.label = QString::fromUtf8(line.mid(labelAt));
            trace.marks.push_back(mark);
        } else if (line.contains("ALSA") || line.contains("JACK") || line.contains("jack")) {
            ++trace.soundLines;
        }
    }
    return trace;
}

Figures summarise(std::vector<double> times)
{
    Figures figures;
    std::vector<double> good;
    for (double t : times) {
        if (t < 0)
            ++figures.failures;
        else
            good.push_back(t);
    }
    if (good.empty())
        return figures;
    std::sort(good.begin(), good.end());
    figures.medianMs = good[good.size() / 2];
    figures.minMs = good.front();
    return figures;
}

int bareWindow(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QString::fromLatin1(kBareTitle));
    window.resize(400, 300);
    window.show();
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--bare")
        return bareWindow(argc, argv);

    QApplication app(argc, argv);
    tovi::test::prepareApplication();
    const int runs = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 12;
    const QString program = tovi::test::programPath();
    const QString signIn = QFileInfo(program).dir().filePath(QStringLiteral("tovi-signin"));

    LocalService service;
    if (!service.start()) {
        std::fprintf(stderr, "service: %s\n", qPrintable(service.errorString()));
        return 1;
    }
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(appData);
    tovi::test::writeFile(appData + QStringLiteral("/config.ini"),
                          QStringLiteral("[General]\napi_url=%1\nsocket_url=%2\nca_file=%3\n")
                              .arg(service.apiUrl(), service.socketUrl(), service.caFile())
                              .toUtf8());

    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    base.remove(QStringLiteral("QT_XCB_GL_INTEGRATION"));
    {
        QProcess login;
        login.setProcessEnvironment(base);
        login.start(signIn, {LocalService::demoEmail()});
        login.write(LocalService::demoPassword().toUtf8());
        login.closeWriteChannel();
        if (!login.waitForFinished(20000) || login.exitCode() != 0) {
            std::fprintf(stderr, "sign-in failed: %s\n", login.readAllStandardError().constData());
            return 1;
        }
    }

    // One run that fills the per-user cache, ended gracefully so it writes it.
    const QString signedInTitle = QStringLiteral("User: Demo User");
    {
        QProcess first;
        const double ms = timeToWindow(first, program, {QStringLiteral("--main-process")}, base, signedInTitle, true);
        if (ms < 0) {
            std::fprintf(stderr, "the program never showed its main form\n");
            endProcess(first, program, base, false);
            return 1;
        }
        QThread::msleep(3000);
        QCoreApplication::processEvents();
        endProcess(first, program, base, true);
    }

    struct Mode {
        const char* name;
        QStringList arguments;
        bool gl;
        QString program;
    };
    std::vector<Mode> modes{{"main process", {QStringLiteral("--main-process")}, false, program},
                            {"main process, GL on", {QStringLiteral("--main-process")}, true, program},
                            {"through the launcher", {}, false, program},
                            {"through the launcher, GL on", {}, true, program}};
    // An earlier build of the program, measured in the same run for a before-and-after ratio.
    const QString baseline = qEnvironmentVariable("TOVI_BENCH_BASELINE");
    if (!baseline.isEmpty())
        modes.insert(modes.begin() + 1, Mode{"main process, baseline", {QStringLiteral("--main-process")}, false, baseline});
    // TOVI_BENCH_QUICK: the goals' figures alone (the bare window and the main process, and the
    // baseline beside it), for measuring one change after another.
    const bool quick = qEnvironmentVariableIsSet("TOVI_BENCH_QUICK");
    if (quick)
        modes.erase(std::remove_if(modes.begin(), modes.end(),
                                   [](const Mode& mode) { return mode.gl || !mode.arguments.contains(QStringLiteral("--main-process")); }),
                    modes.end());

    std::printf("cold start to the main form painted with cached data, %d rounds (ms); each round starts every "
                "program once, one after the other, so the load of the machine falls on all alike\n", runs);
    // The anchor: a bare Qt window, without and with the GL integration; last, the same window
    // in this program, for comparison only.
    const QString bareProgram = QFileInfo(QCoreApplication::applicationFilePath()).dir().filePath(QStringLiteral("bench_bare_window"));
    struct Entry {
        QString name;
        QString program;
        QStringList arguments;
        QProcessEnvironment environment;
        bool bare = false;
        bool gl = false;
        bool traced = false;
        QString note;
        std::vector<double> times;
        QPair<double, double> memory{0, 0};
        QHash<QString, std::vector<double>> marks;
        QHash<QString, std::vector<double>> cpus;
        QStringList order;
        std::vector<int> soundLines;
    };
    std::vector<Entry> entries;
    for (int kind = 0; kind < (quick ? 1 : 3); ++kind) {
        Entry entry;
        entry.bare = true;
        entry.gl = kind == 1;
        entry.environment = base;
        entry.environment.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), entry.gl ? QStringLiteral("xcb_glx") : QStringLiteral("none"));
        entry.name = QString::fromLatin1(kind == 0 ? "bare Qt window" : kind == 1 ? "bare Qt window, GL on" : "bare window, all libraries");
        entry.program = kind < 2 ? bareProgram : QCoreApplication::applicationFilePath();
        if (kind == 2) {
            entry.arguments = QStringList{QStringLiteral("--bare")};
            entry.note = QStringLiteral("  (not the anchor: linked like the tests)");
        }
        entries.push_back(entry);
    }
    for (const Mode& mode : modes) {
        Entry entry;
        entry.name = QString::fromLatin1(mode.name);
        entry.program = mode.program;
        entry.arguments = mode.arguments;
        entry.gl = mode.gl;
        entry.environment = base;
        if (mode.gl)
            entry.environment.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("xcb_glx"));
        entry.traced = !mode.gl && mode.arguments.contains(QStringLiteral("--main-process"));
        if (entry.traced)
            entry.environment.insert(QStringLiteral("TOVI_STARTUP_TRACE"), QStringLiteral("1"));
        entries.push_back(entry);
    }

    const QString errors = QDir::temp().filePath(QStringLiteral("tovi-bench-startup-%1.err").arg(QCoreApplication::applicationPid()));
    for (int run = 0; run < runs; ++run) {
        for (Entry& entry : entries) {
            QProcess process;
            if (entry.bare) {
                entry.times.push_back(timeToWindow(process, entry.program, entry.arguments, entry.environment,
                                                   QString::fromLatin1(kBareTitle), false));
                endProcess(process, QString(), entry.environment, false);
                continue;
            }
            double startedAt = 0;
            entry.times.push_back(timeToWindow(process, entry.program, entry.arguments, entry.environment, signedInTitle,
                                               true, entry.traced ? errors : QString(), &startedAt));
            if (run == 0 && entry.arguments.contains(QStringLiteral("--main-process"))) {
                // Signed in and idle: the lists loaded, nothing moving.
                QThread::msleep(6000);
                entry.memory = memoryOf(process.processId());
                if (entry.traced) {
                    std::printf("  %s, first round:\n", qPrintable(entry.name));
                    printSmaps(process.processId());
                    std::printf("    FFmpeg loaded while signed in and idle: %s\n",
                                mapped(process.processId(), "libavcodec.so") ? "yes" : "no");
                }
            }
            endProcess(process, program, entry.environment, true);
            if (entry.traced) {
                const Trace trace = readTrace(errors, startedAt);
                for (const Mark& mark : trace.marks) {
                    if (!entry.order.contains(mark.label))
                        entry.order << mark.label;
                    entry.marks[mark.label].push_back(mark.at);
                    if (mark.cpu >= 0)
                        entry.cpus[mark.label].push_back(mark.cpu);
                }
                entry.soundLines.push_back(trace.soundLines);
            }
        }
    }
    QFile::remove(errors);

    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? -1.0 : values[values.size() / 2];
    };
    // The median of the round-by-round ratios of two entries: each ratio is of two starts made
    // one right after the other.
    auto roundRatio = [&median](const Entry& of, const Entry& to) {
        std::vector<double> ratios;
        for (size_t i = 0; i < of.times.size() && i < to.times.size(); ++i) {
            if (of.times[i] > 0 && to.times[i] > 0)
                ratios.push_back(of.times[i] / to.times[i]);
        }
        return median(ratios);
    };
    QHash<QString, double> medians;
    for (const Entry& entry : entries) {
        if (!entry.bare)
            continue;
        const Figures figures = summarise(entry.times);
        std::printf("  %-32s median %7.1f  min %7.1f  failed %d%s\n", qPrintable(entry.name), figures.medianMs,
                    figures.minMs, figures.failures, qPrintable(entry.note));
    }
    for (const Entry& entry : entries) {
        if (entry.bare)
            continue;
        const Figures figures = summarise(entry.times);
        medians[entry.name] = figures.medianMs;
        const Entry& anchor = entries[entry.gl ? 1 : 0];
        const double anchorMs = summarise(anchor.times).medianMs;
        const double ratio = anchorMs > 0 ? figures.medianMs / anchorMs : 0.0;
        const double paired = roundRatio(entry, anchor);
        std::printf("  %-32s median %7.1f  min %7.1f  failed %d  ratio to bare window %.2f (round by round %.2f)%s\n",
                    qPrintable(entry.name), figures.medianMs, figures.minMs, figures.failures, ratio, paired,
                    entry.gl ? ""
                             : qPrintable(QStringLiteral("  (goals: <= 400 ms %1, ratio <= 2.5 %2)")
                                              .arg(figures.medianMs <= 400 ? "met" : "NOT met",
                                                   paired <= 2.5 ? "met" : "NOT met")));
        if (entry.memory.first > 0)
            std::printf("  %-32s signed in, idle: RSS %.1f MB  PSS %.1f MB  (goals: RSS <= 90 %s, PSS <= 70 %s)\n",
                        qPrintable(entry.name), entry.memory.first, entry.memory.second,
                        entry.memory.first <= 90 ? "met" : "NOT met", entry.memory.second <= 70 ? "met" : "NOT met");
        if (entry.traced) {
            std::printf("    start-up trace, median ms after exec (step's own share) [CPU ms of the marking thread]:\n");
            struct Row {
                double at;
                double cpu;
                QString label;
            };
            std::vector<Row> rows;
            for (const QString& label : entry.order)
                rows.push_back({median(entry.marks.value(label)), median(entry.cpus.value(label)), label});
            rows.push_back({figures.medianMs, -1, QStringLiteral("main form painted with the projects (seen by this benchmark)")});
            std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.at < b.at; });
            double previous = 0;
            for (const Row& row : rows) {
                const QString cpu = row.cpu >= 0 ? QStringLiteral("[%1]").arg(row.cpu, 6, 'f', 1) : QString(8, QLatin1Char(' '));
                std::printf("      %7.1f (%+6.1f) %s  %s\n", row.at, row.at - previous, qPrintable(cpu), qPrintable(row.label));
                previous = row.at;
            }
            std::vector<int> soundLines = entry.soundLines;
            std::sort(soundLines.begin(), soundLines.end());
            std::printf("    sound-library (ALSA/JACK) lines at start: median %d\n",
                        soundLines.empty() ? 0 : soundLines[soundLines.size() / 2]);
        }
    }
    const auto baselineEntry = std::find_if(entries.begin(), entries.end(),
                                            [](const Entry& entry) { return entry.name == QLatin1String("main process, baseline"); });
    const auto mainEntry = std::find_if(entries.begin(), entries.end(),
                                        [](const Entry& entry) { return entry.name == QLatin1String("main process"); });
    if (baselineEntry != entries.end() && mainEntry != entries.end())
        std::printf("  main process against the baseline: %.2f of its time (round by round %.2f)\n",
                    medians.value(mainEntry->name) / medians.value(baselineEntry->name), roundRatio(*mainEntry, *baselineEntry));
    service.stop();
    return 0;
}
