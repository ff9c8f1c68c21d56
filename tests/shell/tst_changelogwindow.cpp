#include "CompositorProcess.h"
#include "TestSupport.h"
#include "XTestInput.h"

#include "shell/ChangelogWindow.h"
#include "widgets/UiMetrics.h"

#include <QIcon>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>

// The change log over a dimmed screen, on one 1920 x 1080 screen under openbox with a tray
// panel: with a compositing manager and without one, the screen behind shows through dimmed by
// half, never black.

using tovi::test::waitFor;

namespace {

constexpr int kButtonLeft = 1;

// The user's desktop: a colour on each half of the screen.
class Desktop : public QWidget
{
public:
    Desktop()
    {
        // Managed, below the others: an unmanaged window would lie above every managed one.
        setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
        setGeometry(QGuiApplication::primaryScreen()->geometry());
    }
    static QColor colourAt(const QPoint& point)
    {
        return point.x() < QGuiApplication::primaryScreen()->geometry().center().x() ? QColor(200, 120, 40)
                                                                                      : QColor(40, 160, 220);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const int half = width() / 2;
        painter.fillRect(QRect(0, 0, half, height()), colourAt(QPoint(0, 0)));
        painter.fillRect(QRect(half, 0, width() - half, height()), colourAt(QPoint(width() - 1, 0)));
    }
};

QColor onScreen(const QPoint& point)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, point.x(), point.y(), 1, 1).toImage().pixelColor(0, 0);
}

bool near(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) <= 16 && qAbs(a.green() - b.green()) <= 16 && qAbs(a.blue() - b.blue()) <= 16;
}

QColor halved(const QColor& colour)
{
    return QColor(colour.red() / 2, colour.green() / 2, colour.blue() / 2);
}

} // namespace

class TestChangelogWindow : public QObject
{
    Q_OBJECT
private:
    tovi::test::ProgramLook* m_look = nullptr;
    XTestInput m_input;
    Desktop m_desktop;
    CompositorProcess m_compositor;
    QWidget m_window;

private slots:
    void initTestCase()
    {
        m_look = new tovi::test::ProgramLook;
        QVERIFY(m_input.isOpen());
        m_desktop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_desktop));
        m_window.resize(400, 300);
    }

    void cleanupTestCase() { delete m_look; }

    void cleanup()
    {
        for (QDialog* left : m_window.findChildren<QDialog*>())
            left->close();
        QVERIFY(waitFor([this] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return m_window.findChildren<QDialog*>().isEmpty();
        }));
        QVERIFY(m_compositor.stop());
    }

    void theScreenBehindIsDimmed_data()
    {
        QTest::addColumn<bool>("compositor");
        QTest::newRow("no compositing manager") << false;
        QTest::newRow("compositing manager") << true;
    }

    // Around the dialog the screen shows what was there at half its brightness; a click beside
    // the dialog closes both.
    void theScreenBehindIsDimmed()
    {
        QFETCH(bool, compositor);
        if (compositor && !m_compositor.start())
            QSKIP("xcompmgr is missing (scripts/deps.sh)");
        QPointer<QDialog> dialog = ChangelogWindow::open(&m_window, QIcon(), QGuiApplication::primaryScreen());
        QVERIFY(dialog);
        QPointer<ChangelogBackdrop> backdrop = m_window.findChild<ChangelogBackdrop*>(QStringLiteral("changelogBackdrop"));
        QVERIFY(backdrop);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QVERIFY(!dialog->findChild<QPlainTextEdit*>()->toPlainText().isEmpty());

        for (const QPoint& point : {QPoint(60, 60), QPoint(1700, 60), QPoint(60, 1020), QPoint(1860, 1020)}) {
            const QColor wanted = halved(Desktop::colourAt(point));
            QVERIFY2(waitFor([&] { return near(onScreen(point), wanted); }, 3000),
                     qPrintable(QStringLiteral("at %1,%2 the screen shows %3, not %4")
                                    .arg(point.x()).arg(point.y()).arg(onScreen(point).name(), wanted.name())));
        }
        QCOMPARE(backdrop->paintsScreen(), !compositor);
        const QString picture = QStringLiteral(TOVI_BINARY_DIR "/changelog-%1.png").arg(compositor ? "composited" : "plain");
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(picture));
        qInfo().noquote() << "picture:" << picture;

        m_input.clickAt(QPoint(60, 1020));
        m_input.sync();
        QVERIFY(waitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return backdrop.isNull() && dialog.isNull();
        }));
        QVERIFY(waitFor([] { return near(onScreen(QPoint(60, 1020)), Desktop::colourAt(QPoint(60, 1020))); }, 3000));
    }
};

TOVI_TEST_MAIN(TestChangelogWindow)
#include "tst_changelogwindow.moc"
