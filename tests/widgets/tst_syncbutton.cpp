#include "TestHttpServer.h"
#include "TestSupport.h"

#include "api/BaseAPI.h"
#include "core/Globals.h"
#include "widgets/ImageDownloader.h"
#include "widgets/SyncButton.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImage>
#include <QNetworkRequest>

using tovi::test::waitFor;

// Stands for any object whose work a sync button is told about.
class Worker : public QObject
{
    Q_OBJECT
signals:
    void begin();
    void end();
};

// A request that is never sent; the test emits its signals.
class IdleRequest : public BaseAPI
{
    Q_OBJECT
protected:
    QNetworkRequest buildRequest() override { return QNetworkRequest(); }
    void parseReply(const QByteArray&) override {}
    QNetworkReply* sendRequest() override { return nullptr; }
};

class SyncButtonTest : public QObject
{
    Q_OBJECT
private:
    static void track(SyncButton& button, Worker& worker)
    {
        QObject::connect(&worker, &Worker::begin, &button, &SyncButton::enterAnimation);
        QObject::connect(&worker, &Worker::end, &button, &SyncButton::exitAnimation);
    }

private slots:
    void sizesAtBaseFont()
    {
        QCOMPARE(SyncButton::buttonSize(), QSize(51, 51));
        QCOMPARE(SyncButton::halfSize(QSize(51, 33)), QSize(26, 17));
        SyncButton button;
        QCOMPARE(button.minimumSize(), QSize(26, 26));
        QVERIFY(!button.pixmap(Qt::ReturnByValue).isNull());
        QVERIFY(!button.isAnimating());
        QVERIFY(button.isEnabled());
    }

    void overlappingRequestsStartAndFinishOnce()
    {
        SyncButton button;
        IdleRequest first;
        IdleRequest second;
        button.trackRequest(&first);
        button.trackRequest(&second);
        QSignalSpy started(&button, &SyncButton::started);
        QSignalSpy finished(&button, &SyncButton::finished);

        emit first.started();
        QVERIFY(button.isAnimating());
        QVERIFY(!button.isEnabled());
        emit second.started();
        emit first.finished();
        QTest::qWait(200);
        QVERIFY(button.isAnimating());
        QVERIFY(button.angle() > 0);

        emit second.error(&second);
        QVERIFY(button.isAnimating());
        QVERIFY(waitFor([&] { return !button.isAnimating(); }, 1000));
        QCOMPARE(started.count(), 1);
        QCOMPARE(finished.count(), 1);
        QVERIFY(button.isEnabled());
    }

    void workWithinTheStopDelayKeepsSpinning()
    {
        SyncButton button;
        Worker a, b;
        track(button, a);
        track(button, b);
        QSignalSpy finished(&button, &SyncButton::finished);
        emit a.begin();
        emit a.end();
        QTest::qWait(30);
        emit b.begin();
        QTest::qWait(200);
        QVERIFY(button.isAnimating());
        QCOMPARE(finished.count(), 0);
        emit b.end();
        QVERIFY(waitFor([&] { return finished.count() == 1; }, 1000));
    }

    void enabledStateAppliedAfterStop_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("disabled") << false;
        QTest::newRow("enabled") << true;
    }

    void enabledStateAppliedAfterStop()
    {
        QFETCH(bool, enabled);
        SyncButton button;
        Worker w;
        track(button, w);
        button.setButtonEnabled(!enabled);
        emit w.begin();
        button.setButtonEnabled(enabled);
        QVERIFY(!button.isEnabled());
        emit w.end();
        QVERIFY(waitFor([&] { return !button.isAnimating(); }, 1000));
        QCOMPARE(button.isEnabled(), enabled);
    }

    void exitFromUnknownSender()
    {
        SyncButton button;
        Worker tracked, stranger;
        track(button, tracked);
        QObject::connect(&stranger, &Worker::end, &button, &SyncButton::exitAnimation);
        QSignalSpy finished(&button, &SyncButton::finished);

        emit tracked.begin();
        emit stranger.end();
        QTest::qWait(200);
        QVERIFY(button.isAnimating());
        QCOMPARE(finished.count(), 0);
        emit tracked.end();
        QVERIFY(waitFor([&] { return finished.count() == 1; }, 1000));

        // With nothing tracked, the check still runs and reports the stop.
        emit stranger.end();
        QVERIFY(waitFor([&] { return finished.count() == 2; }, 1000));
        QVERIFY(button.isEnabled());
    }

    void spinsWhileImagesDownload()
    {
        TestHttpServer server;
        QVERIFY(server.listen());
        QImage image(3, 3, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        server.setRoute(QStringLiteral("/spin.png"), 200, bytes, TestHttpServer::Hold, "image/png");

        SyncButton one;
        SyncButton two;
        Globals::instance().imageDownloader()->get(server.url(QStringLiteral("/spin.png")),
                                                   [](const QPixmap&) {});
        QVERIFY(one.isAnimating());
        QVERIFY(two.isAnimating());
        QVERIFY(waitFor([&] { return server.inFlight() == 1; }));
        QVERIFY(one.isAnimating());
        server.releaseAll();
        QVERIFY(waitFor([&] { return !one.isAnimating() && !two.isAnimating(); }));
    }

    // A disabled button looks disabled (a faded glyph), as the program shows it, and an enabled
    // one gets its full glyph back; the spinner shows while it works.
    void picture()
    {
        tovi::test::ProgramLook look;
        QWidget sheet;
        sheet.setObjectName(QStringLiteral("syncSheet"));
        sheet.setAttribute(Qt::WA_StyledBackground);
        sheet.setStyleSheet(QStringLiteral("QWidget#syncSheet { background-color: white; }"));
        auto* row = new QHBoxLayout(&sheet);
        auto* idle = new SyncButton;
        auto* disabled = new SyncButton;
        disabled->setButtonEnabled(false);
        auto* spinning = new SyncButton;
        Worker worker;
        track(*spinning, worker);
        for (SyncButton* button : {idle, disabled, spinning})
            row->addWidget(button);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        emit worker.begin();
        QTest::qWait(120);
        const QImage image = tovi::test::savePicture(&sheet, QStringLiteral("syncbutton"));
        QVERIFY(!image.isNull());

        // The darkest glyph pixel of each button.
        auto darkest = [&](QWidget* button) {
            const QRect area(button->mapTo(&sheet, QPoint(0, 0)) * image.devicePixelRatio(),
                             button->size() * image.devicePixelRatio());
            int least = 255;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x)
                    least = qMin(least, qGray(image.pixel(x, y)));
            }
            return least;
        };
        QVERIFY2(darkest(disabled) > darkest(idle) + 60,
                 qPrintable(QStringLiteral("%1 / %2").arg(darkest(disabled)).arg(darkest(idle))));
        QVERIFY(spinning->isAnimating());

        disabled->setButtonEnabled(true);
        QCOMPARE(disabled->pixmap(Qt::ReturnByValue).toImage(), idle->pixmap(Qt::ReturnByValue).toImage());
        emit worker.end();
    }
};

TOVI_TEST_MAIN(SyncButtonTest)
#include "tst_syncbutton.moc"
