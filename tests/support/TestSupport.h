#pragma once

#include <QApplication>
#include <QColor>
#include <QHostAddress>
#include <QImage>
#include <QRect>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QSignalSpy>
#include <QTest>

#include <functional>

class CommentsView;

namespace tovi::test {

// Identity, resources, the fonts the program loads at start-up and the fixed 15 px Open Sans
// font every widget test measures against. The service's address is on this machine, as the
// local service is (kTestApiUrl, until a test points it at a service of its own): pictures on
// loopback hosts are fetched only from the service's host, and the tests' own picture servers
// listen on 127.0.0.1.
void prepareApplication();
inline constexpr const char* kTestApiUrl = "https://127.0.0.1:9/v2";

// The shortest a coarse Qt timer of `ms` may run: Qt fires it up to 5 % early, and both the timer
// and an elapsed count round to whole milliseconds (3799 ms was seen for a 4000 ms status).
inline constexpr qint64 coarseTimerShortest(qint64 ms) { return ms * 95 / 100 - 2; }
// The service's address on `host` (its API at port 9) while it lives; the address it had after.
class ServiceHostScope
{
public:
    explicit ServiceHostScope(const QString& host);
    ~ServiceHostScope();
    ServiceHostScope(const ServiceHostScope&) = delete;
    ServiceHostScope& operator=(const ServiceHostScope&) = delete;

private:
    QString m_previous;
};
// What the program does before its application object goes: the registry ends its recorders,
// overlay and shared objects.
void endApplication();

// The look the program gives its windows, for the pictures tests write: the style the program
// asks Qt for, the UI metrics and the application style sheet filled from them, set on the whole
// application as the main window sets it. Build it before the widgets; the destructor puts back
// the style sheet the test had.
class ProgramLook
{
public:
    ProgramLook();
    ~ProgramLook();
    ProgramLook(const ProgramLook&) = delete;
    ProgramLook& operator=(const ProgramLook&) = delete;

private:
    QString m_previousSheet;
};

// Writes the widget's picture as TOVI_BINARY_DIR/<name>.png; returns the image (null when it
// could not be written).
QImage savePicture(QWidget* widget, const QString& name);

// The built program and a way to run it to its end (offscreen, in the test's own world).
QString programPath();
struct RunResult {
    int exitCode = -1;
    bool finished = false;
    QByteArray out;
    QByteArray err;
};
RunResult runProgram(const QStringList& arguments, int timeoutMs = 20000);

// Hands every event of the objects it filters (installEventFilter) to a callback, and lets it
// through.
class EventWatch : public QObject
{
public:
    EventWatch(QObject* parent, std::function<void(QObject*, QEvent*)> callback)
        : QObject(parent)
        , m_callback(std::move(callback))
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        m_callback(watched, event);
        return false;
    }

private:
    std::function<void(QObject*, QEvent*)> m_callback;
};

// Polls `condition` while running the event loop; true once it holds. The default bound only
// catches a hang: a busy machine (two cores under a full test run) gets there in its own time.
template <typename Condition>
bool waitFor(Condition condition, int timeoutMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qSleep(10);
    }
    return true;
}

// Waits until every request of the process-wide network manager has ended, so a request an
// object left behind cannot reach the service a later test starts from.
bool waitRequestsEnded(int timeoutMs = 60000);

// A loopback port nothing listens on: where a service that is not running would be. -1 when
// none could be had.
int closedPort();
// An IPv4 address of this machine on its network (neither loopback nor link-local); null when it
// has none.
QHostAddress networkAddress();

QByteArray readFile(const QString& path);
// The picture as PNG bytes; a PNG of one colour.
QByteArray pngOf(const QImage& image);
QByteArray pngOf(const QSize& size, const QColor& colour);

// Names built to hurt, as other members' clients may send them: a ticket name of 130,000
// characters of lines with directional isolates left open and closed, and a member's name of
// 60,000 characters full of control characters (line and paragraph breaks of every kind,
// escapes, bells, overrides) between a few letters.
QString hostileTicketName();
QString hostileMemberName();
// The bytes as an HTTP body of Content-Encoding "gzip", and of "deflate" (a zlib stream).
QByteArray gzipOf(const QByteArray& bytes);
QByteArray zlibOf(const QByteArray& bytes);
// A "deflate" body that inflates to `inflatedBytes` zero bytes from about a hundred and fiftieth
// of that on the wire, made without holding the inflated bytes.
QByteArray zlibBomb(qint64 inflatedBytes);
// How many pixels of the rectangle of `image` are within `tolerance` of `colour` in each channel.
int countPixelsNear(const QImage& image, const QRect& rect, const QColor& colour, int tolerance);
// The line of text the discussion list shows at height `y` of its viewport: the text row there
// laid out as the list lays it out; a note of the row's type for a row of another kind.
QString discussionLineAt(CommentsView* view, int y);
// "Rss" and "Pss" of this process in MB (smaps_rollup); zeros where it cannot be read.
QPair<double, double> processMemoryMb();
bool writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions = {});

} // namespace tovi::test

#define TOVI_TEST_MAIN(TestClass)                        \
    int main(int argc, char** argv)                      \
    {                                                    \
        QApplication app(argc, argv);                    \
        tovi::test::prepareApplication();                \
        int code = 0;                                    \
        {                                                \
            TestClass test;                              \
            QTEST_SET_MAIN_SOURCE_PATH                   \
            code = QTest::qExec(&test, argc, argv);      \
        }                                                \
        tovi::test::endApplication();                    \
        return code;                                     \
    }
