#include "TestSupport.h"

#include "capture_frame/RecordButton.h"
#include "capture_frame/RecordsButtonMenu.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "widgets/DropMic.h"
#include "widgets/UiMetrics.h"

#include <QAudioDeviceInfo>
#include <QListView>
#include <QProcess>
#include <QSettings>
#include <QStringListModel>

// The microphone choice against the test PulseAudio server (a sine source and a null sink, whose
// monitor is a second input).

namespace {

QStringList rows(DropMic* list)
{
    auto* model = qobject_cast<QStringListModel*>(list->view()->model());
    return model ? model->stringList() : QStringList();
}

bool pactl(const QStringList& arguments) { return QProcess::execute(QStringLiteral("pactl"), arguments) == 0; }

// The list asked of the sound server off the GUI thread is in: the rows hold `input`.
bool listedWith(DropMic* list, const QString& input)
{
    return tovi::test::waitFor([&] {
        const QStringList shown = rows(list);
        return shown.contains(input) && !shown.contains(QStringLiteral("The sound server does not answer"))
            && !shown.contains(QStringLiteral("Asking the sound server\u2026"));
    });
}

} // namespace

class TestRecordToolbarAudio : public QObject
{
    Q_OBJECT

private:
    Settings* settings() { return Globals::instance().settings(); }

private slots:
    void initTestCase()
    {
        UiMetrics::init();
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the test PulseAudio server (scripts/pulse.sh)");
    }

    void init()
    {
        QVERIFY(pactl({QStringLiteral("set-default-source"), QStringLiteral("tovi_sine")}));
        settings()->setUseAudioDevice(false);
        settings()->setLastAudioDevice(QString());
    }

    void theListingsOrder_data()
    {
        QTest::addColumn<QString>("defaultDevice");
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("default first, once") << QStringLiteral("b") << QStringList{"a", "b", "c"}
                                             << QStringList{"Do not record audio", "b", "a", "c"}
                                             << QStringList{"", "b", "a", "c"};
        QTest::newRow("duplicates") << QString() << QStringList{"a", "a", "b", "a"}
                                    << QStringList{"Do not record audio", "a", "b"} << QStringList{"", "a", "b"};
        QTest::newRow("simplified for the eye") << QString() << QStringList{"USB  mic\nleft "}
                                                << QStringList{"Do not record audio", "USB mic left"}
                                                << QStringList{"", "USB  mic\nleft "};
        QTest::newRow("nothing supports the format") << QString() << QStringList{}
                                                      << QStringList{"Do not record audio"} << QStringList{""};
    }
    void theListingsOrder()
    {
        QFETCH(QString, defaultDevice);
        QFETCH(QStringList, devices);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, stored);
        const QList<RecordsButtonMenu::AudioInput> inputs = RecordsButtonMenu::audioInputsFrom(defaultDevice, devices);
        QCOMPARE(inputs.size(), shown.size());
        for (int i = 0; i < inputs.size(); ++i) {
            QCOMPARE(inputs.at(i).first, shown.at(i));
            QCOMPARE(inputs.at(i).second, stored.at(i));
        }
    }

    void theSystemsInputsWithTheDefaultFirst_data()
    {
        QTest::addColumn<QString>("defaultSource");
        QTest::newRow("sine") << QStringLiteral("tovi_sine");
        QTest::newRow("monitor") << QStringLiteral("tovi_null.monitor");
    }
    void theSystemsInputsWithTheDefaultFirst()
    {
        QFETCH(QString, defaultSource);
        QVERIFY(pactl({QStringLiteral("set-default-source"), defaultSource}));
        // The sound system hears of the new default a moment later.
        QVERIFY(tovi::test::waitFor([&] { return QAudioDeviceInfo::defaultInputDevice().deviceName() == defaultSource; }));
        QWidget overlay;
        RecordsButtonMenu toolbar(&overlay);
        emit toolbar.changeButtons(true);
        QVERIFY(tovi::test::waitFor([&] { return rows(toolbar.dropMic()).value(1) == defaultSource; }));
        const QStringList shown = rows(toolbar.dropMic());
        QVERIFY2(shown.size() >= 3, qPrintable(shown.join(QLatin1Char('|'))));
        QCOMPARE(shown.first(), QStringLiteral("Do not record audio"));
        QCOMPARE(shown.at(1), defaultSource);
        QCOMPARE(shown.count(defaultSource), 1);
        QVERIFY(shown.contains(QStringLiteral("tovi_sine")) && shown.contains(QStringLiteral("tovi_null.monitor")));
        QCOMPARE(toolbar.micButton()->text(), QString(QChar(0xE877)));
        QVERIFY(toolbar.micButton()->isChecked());
    }

    // The overlay and its toolbar are built at start-up; the sound system is asked only when a
    // video capture is prepared (or the button clicked), and the button shows the stored choice.
    void noAudioInputsListedUntilAVideoCaptureIsPrepared()
    {
        settings()->setLastAudioDevice(QStringLiteral("tovi_sine"));
        settings()->setUseAudioDevice(true);
        QWidget overlay;
        RecordsButtonMenu toolbar(&overlay);
        QCOMPARE(rows(toolbar.dropMic()), QStringList());
        QCOMPARE(toolbar.micButton()->text(), QString(QChar(0xE8C5)));
        emit toolbar.changeButtons(true);
        QVERIFY(listedWith(toolbar.dropMic(), QStringLiteral("tovi_sine")));
        QCOMPARE(toolbar.dropMic()->currentIndex(), rows(toolbar.dropMic()).indexOf(QStringLiteral("tovi_sine")));
    }

    void aStoredMicrophoneIsShownChosen()
    {
        settings()->setLastAudioDevice(QStringLiteral("tovi_null.monitor"));
        settings()->setUseAudioDevice(true);
        QWidget overlay;
        RecordsButtonMenu toolbar(&overlay);
        emit toolbar.changeButtons(true);
        QVERIFY(listedWith(toolbar.dropMic(), QStringLiteral("tovi_sine")));
        QVERIFY(settings()->useAudioDevice());
        QCOMPARE(toolbar.dropMic()->currentIndex(), rows(toolbar.dropMic()).indexOf(QStringLiteral("tovi_null.monitor")));
        QCOMPARE(toolbar.micButton()->text(), QString(QChar(0xE8C5)));
        QVERIFY(!toolbar.micButton()->isCheckable());
    }

    void aVanishedMicrophoneSwitchesTheFlagOff()
    {
        settings()->setLastAudioDevice(QStringLiteral("unplugged_usb_mic"));
        settings()->setUseAudioDevice(true);
        settings()->save();
        QWidget overlay;
        RecordsButtonMenu toolbar(&overlay);
        emit toolbar.changeButtons(true);
        QVERIFY(listedWith(toolbar.dropMic(), QStringLiteral("tovi_sine")));
        QVERIFY(!settings()->useAudioDevice());
        QCOMPARE(toolbar.dropMic()->currentIndex(), 0);
        QCOMPARE(toolbar.micButton()->text(), QString(QChar(0xE877)));
        // Saved at once.
        QCOMPARE(QSettings().value(QStringLiteral("AppSettings/useAudioDevice")).toBool(), false);
    }

    void choosingInTheList()
    {
        QWidget overlay;
        overlay.resize(800, 600);
        auto* toolbar = new RecordsButtonMenu(&overlay);
        overlay.show();
        QTest::mouseClick(toolbar->micButton(), Qt::LeftButton);
        QVERIFY(toolbar->dropMic()->isVisible());
        QVERIFY(listedWith(toolbar->dropMic(), QStringLiteral("tovi_sine")));
        const int row = rows(toolbar->dropMic()).indexOf(QStringLiteral("tovi_sine"));
        QVERIFY(row > 0);
        // The list opens at the pointer, which is anywhere here (and no screen is known off screen):
        // the picture has it under the button.
        QWidget* mic = toolbar->micButton();
        toolbar->dropMic()->move(mic->mapTo(&overlay, mic->rect().bottomLeft() + QPoint(0, 1)));
        overlay.grab().save(QStringLiteral(TOVI_BINARY_DIR "/toolbar-record-microphones.png"));

        emit toolbar->dropMic()->currentIndexChanged(row);
        QCOMPARE(settings()->lastAudioDevice(), QStringLiteral("tovi_sine"));
        QVERIFY(settings()->useAudioDevice());
        QCOMPARE(toolbar->micButton()->text(), QString(QChar(0xE8C5)));
        QVERIFY(!toolbar->dropMic()->isVisible());

        QTest::mouseClick(toolbar->micButton(), Qt::LeftButton);
        emit toolbar->dropMic()->currentIndexChanged(0);
        QVERIFY(!settings()->useAudioDevice());
        QCOMPARE(toolbar->micButton()->text(), QString(QChar(0xE877)));
        QVERIFY(toolbar->micButton()->isChecked());
        QVERIFY(!toolbar->dropMic()->isVisible());

        // A row past the list changes no setting.
        emit toolbar->dropMic()->currentIndexChanged(rows(toolbar->dropMic()).size() + 3);
        QVERIFY(!settings()->useAudioDevice());
    }

    void theOpenListIgnoresTheButtonAndLeavingHidesIt()
    {
        QWidget overlay;
        overlay.resize(800, 600);
        auto* toolbar = new RecordsButtonMenu(&overlay);
        overlay.show();
        QTest::mouseClick(toolbar->micButton(), Qt::LeftButton);
        QVERIFY(toolbar->dropMic()->isVisible());
        QVERIFY(listedWith(toolbar->dropMic(), QStringLiteral("tovi_sine")));
        const QRect before = toolbar->dropMic()->geometry();
        QTest::mouseClick(toolbar->micButton(), Qt::LeftButton);
        QVERIFY(toolbar->dropMic()->isVisible());
        QCOMPARE(toolbar->dropMic()->geometry(), before);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(toolbar->dropMic(), &leave);
        QVERIFY(!toolbar->dropMic()->isVisible());
    }
};

TOVI_TEST_MAIN(TestRecordToolbarAudio)
#include "tst_recordtoolbar_audio.moc"
