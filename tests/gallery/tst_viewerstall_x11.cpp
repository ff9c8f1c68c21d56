#include "LocalService.h"
#include "MediaClips.h"
#include "SignedInService.h"
#include "StallableSoundServer.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "XTestInput.h"

#include "comments/CommentVideoLabel.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "gallery/DisplayImage.h"
#include "gallery/DisplayVideo.h"
#include "gallery/ScreenshotsVideoForm.h"
#include "gallery/Ui_ScreenshotsVideoForm.h"
#include "kits/AVPlayer.h"
#include "kits/WidgetRenderer.h"
#include "platform/MediaBackend.h"
#include "timetracking/KeyMouseEventsTracker.h"
#include "timetracking/UiohookWorker.h"
#include "widgets/GlobalHotKey.h"
#include "widgets/ImageButtonBig.h"
#include "widgets/UiMetrics.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdio>

using QtAV::AVPlayer;

namespace {

// What the program says when a second viewer finds Escape taken, and when it gives up a sound.
QStringList heldEscape;
QStringList givenUp;
QtMessageHandler previousHandler = nullptr;

void noteMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("Escape is held by another window")))
        heldEscape.append(message);
    if (message.contains(QLatin1String("given up")))
        givenUp.append(message);
    if (previousHandler)
        previousHandler(type, context, message);
}

QList<FullScreenDisplayBase*> shownViewers()
{
    QList<FullScreenDisplayBase*> viewers;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* viewer = qobject_cast<FullScreenDisplayBase*>(window); viewer && viewer->isVisible())
            viewers << viewer;
    }
    return viewers;
}

} // namespace

// Opening a video full screen while the sound server stands still (SIGSTOP on a server of the
// suite's own), under openbox with real input: a double click on a video of the gallery, both of
// its clicks made before the page has seen the first, as a quick hand makes them on a busy
// machine, opens one viewer on one playback, and Escape closes it. Viewers opened one over the
// other leave one shown, which Escape closes. The discussion's full-screen opening asked twice for
// one video (a double click on its row) makes one player and one viewer.
class TestViewerStallX11 : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    tovi::test::StallableSoundServer m_server;
    LocalService m_service;
    SignedInService m_signedIn{m_service};
    XTestInput m_input;
    TestHttpServer m_http;
    QString m_videos;
    QString m_clip;

    // Escape as a hand presses it, once the viewer holds the keyboard; true when it closed.
    bool escapeCloses(QPointer<FullScreenDisplayBase> viewer)
    {
        if (!tovi::test::waitFor([&] { return viewer && viewer->hasKeyboardGrab(); }))
            return false;
        m_input.chord({Evdev::Esc});
        m_input.sync();
        return tovi::test::waitFor([&] { return shownViewers().isEmpty(); });
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<FullScreenDisplayBase*>();
        UiMetrics::init();
        QVERIFY(m_dir.isValid());
        // Before anything in the process speaks to a sound server.
        QVERIFY(m_server.start(m_dir.path(), false));
        previousHandler = qInstallMessageHandler(noteMessages);
        QVERIFY(m_input.isOpen());
        // The Escape hot key comes through the input hook, as in the running program.
        bool hookStarted = false;
        QObject context;
        connect(UiohookWorker::instance(), &UiohookWorker::started, &context, [&] { hookStarted = true; });
        KeyMouseEventsTracker::instance()->startUiohookWorker();
        QVERIFY(tovi::test::waitFor([&] { return hookStarted; }));
        QVERIFY2(m_signedIn.start(3000), qPrintable(m_signedIn.errorString()));
        m_videos = m_dir.filePath(QStringLiteral("videos"));
        QVERIFY(QDir().mkpath(m_videos));
        tovi::test::ClipSpec spec = tovi::test::clipOf(30.0, QSize(320, 240));
        spec.audio = true;
        m_clip = m_videos + QStringLiteral("/Tovi_")
                 + QDateTime(QDate::currentDate().addDays(-3), QTime(9, 30)).toString(QStringLiteral("ddMM_hhmm"))
                 + QStringLiteral(".mp4");
        QString error;
        QVERIFY2(tovi::test::makeClip(m_clip, spec, &error), qPrintable(error));
        QVERIFY(m_http.listen());
        m_http.setRoute("/clip.mp4", 200, tovi::test::readFile(m_clip), TestHttpServer::Answer, "video/mp4");
        // The media backend up before the stall, as in a program that has played before.
        bool warm = false;
        whenMediaBackendWarm(&context, [&] { warm = true; });
        QVERIFY(tovi::test::waitFor([&] { return warm; }));
    }
    void cleanupTestCase()
    {
        m_server.stall(false);
        KeyMouseEventsTracker::instance()->stopUiohookWorker();
        m_signedIn.stop();
        qInstallMessageHandler(previousHandler);
    }
    void init()
    {
        QVERIFY(m_signedIn.reset());
        Globals::instance().settings()->setRecordingDir(m_videos);
        Globals::instance().settings()->setScreenGalleryGeometry({});
        heldEscape.clear();
        givenUp.clear();
    }
    // A viewer left open by a failed case would hold the screen and the keyboard.
    void cleanup()
    {
        m_server.stall(false);
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (qobject_cast<FullScreenDisplayBase*>(window))
                window->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void galleryDoubleClick()
    {
        ScreenshotsVideoForm page;
        page.ui().maxLoadedItems->setCurrentText(QStringLiteral("6"));
        page.ui().checkBoxScreenshots->setChecked(false);
        page.resize(900, 600);
        page.move(0, 0);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(tovi::test::waitFor([&] { return !page.isBusy() && page.visibleButtons().size() == 1; }));
        ImageButtonBig* item = page.visibleButtons().first();
        int releases = 0;
        tovi::test::EventWatch watch(nullptr, [&](QObject*, QEvent* event) {
            if (event->type() == QEvent::MouseButtonRelease && event->spontaneous())
                ++releases;
        });
        qApp->installEventFilter(&watch);
        QSignalSpy opened(&page, &ScreenshotsVideoForm::viewerOpened);
        m_input.moveTo(item->mapToGlobal(QPoint(30, item->height() - 30)));
        m_input.sync();
        QTest::qWait(150);

        m_server.stall(true);
        m_input.click(1);
        m_input.click(1);
        m_input.sync();
        // Both clicks taken, and what they opened shown.
        QVERIFY(tovi::test::waitFor([&] { return releases >= 2; }));
        QVERIFY(tovi::test::waitFor([&] { return !shownViewers().isEmpty(); }));
        QTest::qWait(300);
        const QList<FullScreenDisplayBase*> viewers = shownViewers();
        std::printf("viewers opened %d, shown %d; sound given up %d times; Escape held %d times\n", int(opened.count()),
                    int(viewers.size()), int(givenUp.size()), int(heldEscape.size()));
        std::fflush(stdout);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(viewers.size(), 1);
        QVERIFY2(heldEscape.isEmpty(), qPrintable(heldEscape.join('\n')));
        QPointer<FullScreenDisplayBase> viewer = viewers.first();
        // The one playback gives its sound up and its picture plays on, said over its top.
        QLabel* message = viewer->findChild<QLabel*>(QStringLiteral("playerMessage"));
        QVERIFY(message);
        QVERIFY(tovi::test::waitFor([&] { return message->isVisible() || !m_server.isStalled(); }));
        QVERIFY2(m_server.isStalled(), "the server came back before the player gave its sound up");
        auto* video = qobject_cast<DisplayVideo*>(viewer.data());
        QVERIFY(video);
        QVERIFY(tovi::test::waitFor([&] { return video->renderer()->frameCount() > 5 && video->isEnabled(); }));
        QVERIFY(!tovi::test::savePicture(viewer, QStringLiteral("viewerstall-gallery-double-click")).isNull());
        QCOMPARE(givenUp.size(), 1);

        QVERIFY(escapeCloses(viewer));
        QVERIFY2(m_server.isStalled(), "the viewer waited for the server");
        QCOMPARE(shownViewers().size(), 0);
        QCOMPARE(givenUp.size(), 1);
    }

    // Whoever opens a viewer while another is shown: the one before gives way and hands Escape
    // on, and Escape closes the new one; also when something else of the program holds the
    // Escape hot key, through the keyboard the viewer holds.
    void oneViewerAtATime_data()
    {
        QTest::addColumn<bool>("escapeHeldElsewhere");
        QTest::newRow("Escape free") << false;
        QTest::newRow("Escape held elsewhere") << true;
    }
    void oneViewerAtATime()
    {
        QFETCH(bool, escapeHeldElsewhere);
        GlobalHotKey elsewhere;
        if (escapeHeldElsewhere)
            QVERIFY(elsewhere.setShortcut(QStringLiteral("Escape")));
        QPixmap picture(400, 300);
        picture.fill(Qt::darkCyan);
        QPointer<DisplayImage> first = new DisplayImage(picture, QStringLiteral("first"), nullptr);
        first->show();
        QVERIFY(QTest::qWaitForWindowExposed(first));
        QVERIFY(tovi::test::waitFor([&] { return first->hasKeyboardGrab(); }));
        QPointer<DisplayImage> second = new DisplayImage(picture, QStringLiteral("second"), nullptr);
        second->show();
        QVERIFY(QTest::qWaitForWindowExposed(second));
        QVERIFY(tovi::test::waitFor([&] { return !first || !first->isVisible(); }));
        QCOMPARE(shownViewers(), QList<FullScreenDisplayBase*>{second.data()});
        QCOMPARE(heldEscape.size(), escapeHeldElsewhere ? 2 : 0);
        QVERIFY(escapeCloses(second.data()));
    }

    void discussionOpensTwice()
    {
        m_server.stall(true);
        QWidget parent;
        CommentVideoLabel* first = CommentVideoLabel::playFullScreen(m_http.url("/clip.mp4"), -1, QDateTime(), &parent);
        CommentVideoLabel* second = CommentVideoLabel::playFullScreen(m_http.url("/clip.mp4"), -1, QDateTime(), &parent);
        QCOMPARE(second, first);
        QVERIFY(tovi::test::waitFor([&] { return !shownViewers().isEmpty(); }));
        QTest::qWait(300);
        QCOMPARE(shownViewers().size(), 1);
        QCOMPARE(parent.findChildren<CommentVideoLabel*>().size(), 1);
        QVERIFY2(heldEscape.isEmpty(), qPrintable(heldEscape.join('\n')));
        QVERIFY(escapeCloses(shownViewers().first()));
        QVERIFY2(m_server.isStalled(), "the viewer waited for the server");
    }
};

TOVI_TEST_MAIN(TestViewerStallX11)
#include "tst_viewerstall_x11.moc"
