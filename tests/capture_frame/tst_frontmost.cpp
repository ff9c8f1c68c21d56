#include "TestSupport.h"

#include "platform/FrontmostApplication.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QWidget>
#include <QX11Info>

#include <memory>

#include <xcb/xcb.h>

// X11 last: its macros clash with Qt names.
#include <X11/Xlib.h>

// Runs under openbox (see CMakeLists.txt): a real window manager keeps _NET_ACTIVE_WINDOW.

namespace {

// One answer of the query, waited for with its own context, so a late answer cannot reach a
// finished test.
struct Asked {
    bool answered = false;
    QString name;
    int calls = 0;
};

std::shared_ptr<Asked> ask(QObject* context)
{
    auto asked = std::make_shared<Asked>();
    frontmostApplicationName(context, [asked](const QString& name) {
        asked->answered = true;
        asked->name = name;
        ++asked->calls;
    });
    return asked;
}

QString frontmostNow()
{
    QObject context;
    auto asked = ask(&context);
    tovi::test::waitFor([&] { return asked->answered; });
    return asked->name;
}

bool becomesFrontmost(const QString& name)
{
    return tovi::test::waitFor([&] { return frontmostNow() == name; });
}

QByteArray windowProperty(WId window, xcb_atom_t property)
{
    xcb_connection_t* conn = QX11Info::connection();
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        conn, xcb_get_property(conn, 0, xcb_window_t(window), property, XCB_ATOM_ANY, 0, 1024), nullptr);
    QByteArray bytes;
    if (reply)
        bytes = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    free(reply);
    return bytes;
}

void setStringProperty(WId window, xcb_atom_t property, const QByteArray& value)
{
    xcb_connection_t* conn = QX11Info::connection();
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, xcb_window_t(window), property, XCB_ATOM_STRING, 8,
                        uint32_t(value.size()), value.constData());
    xcb_flush(conn);
}

} // namespace

class TestFrontmost : public QObject
{
    Q_OBJECT

private:
    QProcess m_other;
    QWidget m_own;

    void startOther()
    {
        m_other.start(QStringLiteral("xmessage"), {QStringLiteral("-geometry"), QStringLiteral("+300+300"),
                                                   QStringLiteral("another program")});
        QVERIFY(m_other.waitForStarted());
    }

    void stopOther()
    {
        m_other.kill();
        m_other.waitForFinished();
    }

    void bringOwnWindowUp()
    {
        m_own.show();
        m_own.raise();
        m_own.activateWindow();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QX11Info::isPlatformX11(), "needs an X display");
        m_own.setWindowTitle(QStringLiteral("own window"));
        m_own.setGeometry(50, 50, 200, 120);
    }

    void cleanupTestCase() { stopOther(); }

    void namesAnotherProcessAndThisOne()
    {
        startOther();
        QVERIFY2(becomesFrontmost(QStringLiteral("xmessage")), qPrintable(frontmostNow()));
        bringOwnWindowUp();
        QVERIFY2(becomesFrontmost(QStringLiteral("tovi")), qPrintable(frontmostNow()));
    }

    void activationBringsTheRememberedApplicationBack()
    {
        QVERIFY(becomesFrontmost(QStringLiteral("tovi")));
        stopOther();
        startOther();
        // Remembered while it was in front.
        QVERIFY(becomesFrontmost(QStringLiteral("xmessage")));
        bringOwnWindowUp();
        QVERIFY(becomesFrontmost(QStringLiteral("tovi")));

        QObject context;
        QString name = QStringLiteral("xmessage");
        int calls = 0;
        activateApplication(name, &context, [&] { ++calls; });
        QVERIFY(name.isEmpty());
        QVERIFY(tovi::test::waitFor([&] { return calls == 1; }));
        QVERIFY2(becomesFrontmost(QStringLiteral("xmessage")), qPrintable(frontmostNow()));

        // The stored name was used up: a second activation does nothing and never answers.
        bringOwnWindowUp();
        QVERIFY(becomesFrontmost(QStringLiteral("tovi")));
        activateApplication(name, &context, [&] { ++calls; });
        QTest::qWait(300);
        QCOMPARE(calls, 1);
        QCOMPARE(frontmostNow(), QStringLiteral("tovi"));
    }

    void aGoneWindowIsReplacedByTheFirstListedOfThatName()
    {
        stopOther();
        startOther();
        QVERIFY(becomesFrontmost(QStringLiteral("xmessage"))); // remembered
        stopOther();
        // A new window of the same program, listed but never asked about.
        startOther();
        QProcess search;
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"),
                                                 QStringLiteral("--onlyvisible"), QStringLiteral("--classname"),
                                                 QStringLiteral("xmessage")});
        QVERIFY(search.waitForFinished(60000));
        QCOMPARE(search.exitCode(), 0);
        bringOwnWindowUp();
        QVERIFY(tovi::test::waitFor([&] { return m_own.isActiveWindow(); }));
        QVERIFY(becomesFrontmost(QStringLiteral("tovi")));

        QObject context;
        QString name = QStringLiteral("xmessage");
        bool answered = false;
        activateApplication(name, &context, [&] { answered = true; });
        QVERIFY(tovi::test::waitFor([&] { return answered; }));
        QVERIFY(becomesFrontmost(QStringLiteral("xmessage")));
    }

    void anUnknownNameStillAnswers()
    {
        QObject context;
        QString name = QStringLiteral("no-such-program");
        bool answered = false;
        activateApplication(name, &context, [&] { answered = true; });
        QVERIFY(tovi::test::waitFor([&] { return answered; }));
        QVERIFY(name.isEmpty());
    }

    void aWindowFromAnotherMachineIsNamedByItsClass()
    {
        QWidget remote;
        remote.setGeometry(400, 60, 200, 100);
        remote.show();
        QVERIFY(QTest::qWaitForWindowExposed(&remote));
        setStringProperty(remote.winId(), XCB_ATOM_WM_CLIENT_MACHINE, QByteArrayLiteral("far.example"));
        const QByteArray wmClass = windowProperty(remote.winId(), XCB_ATOM_WM_CLASS);
        const QString instance = QString::fromUtf8(wmClass.left(wmClass.indexOf('\0')));
        QVERIFY(!instance.isEmpty());
        QVERIFY(instance != QLatin1String("tovi"));
        remote.raise();
        remote.activateWindow();
        QVERIFY2(becomesFrontmost(instance), qPrintable(frontmostNow()));
    }

    void aStalledDisplayAnswersEmptyWithinTheBound()
    {
        // Another client holds the server: the worker's requests wait, the answer does not.
        Display* holder = XOpenDisplay(nullptr);
        QVERIFY(holder);
        XGrabServer(holder);
        XSync(holder, False);

        QObject context;
        QElapsedTimer clock;
        clock.start();
        auto asked = ask(&context);
        QVERIFY(tovi::test::waitFor([&] { return asked->answered; }));
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(asked->name, QString());
        QVERIFY2(elapsed >= kFrontmostAnswerMs - 5, qPrintable(QString::number(elapsed)));

        XUngrabServer(holder);
        XCloseDisplay(holder);
        // The worker's late answer is dropped: one answer only.
        QTest::qWait(200);
        QCOMPARE(asked->calls, 1);
        QVERIFY(!frontmostNow().isEmpty());
    }

    // Run alone on a display without a window manager (see CMakeLists.txt).
    void withoutAWindowManagerTheAnswerIsEmpty()
    {
        xcb_connection_t* conn = QX11Info::connection();
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            conn, xcb_intern_atom(conn, 0, 24, "_NET_SUPPORTING_WM_CHECK"), nullptr);
        QVERIFY(atom);
        const bool managed = !windowProperty(QX11Info::appRootWindow(), atom->atom).isEmpty();
        free(atom);
        if (managed)
            QSKIP("a window manager runs on this display");

        startOther();
        bringOwnWindowUp();
        QTest::qWait(200);
        for (int i = 0; i < 3; ++i) {
            QObject context;
            auto asked = ask(&context);
            QVERIFY(tovi::test::waitFor([&] { return asked->answered; }));
            QCOMPARE(asked->name, QString());
        }
        // Nothing to bring back either, and still an answer.
        QString name = QStringLiteral("xmessage");
        QObject context;
        bool activated = false;
        activateApplication(name, &context, [&] { activated = true; });
        QVERIFY(name.isEmpty());
        QVERIFY(tovi::test::waitFor([&] { return activated; }));
        stopOther();
    }

    void aDestroyedContextHearsNothing()
    {
        auto context = std::make_unique<QObject>();
        auto asked = ask(context.get());
        context.reset();
        QTest::qWait(kFrontmostAnswerMs * 3);
        QCOMPARE(asked->calls, 0);
    }
};

TOVI_TEST_MAIN(TestFrontmost)
#include "tst_frontmost.moc"
