#include "CaptureTestSupport.h"
#include "TestSupport.h"
#include "XTestInput.h"

#include "capture_frame/ButtonsHints.h"
#include "capture_frame/RecordButton.h"
#include "capture_frame/RecordIntervalButton.h"
#include "capture_frame/RecordsButtonMenu.h"
#include "capture_frame/ScreenButton.h"
#include "capture_frame/ScreenshotsButtonMenu.h"
#include "capture_frame/StartRecordButton.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QLayout>
#include <QPainter>
#include <QSignalSpy>
#include <QTimer>

// The two capture toolbars under Xvfb: clicks, and letters typed through XTEST and heard by the
// real input hook.

using tovi::test::ToolbarHostWidget;

namespace {

enum Expect { Nothing, Mode, ColourMode, Colour };

// Every button of the row in one state.
void setAll(ScreenshotsButtonMenu& toolbar, ScreenButton::ButtonState state)
{
    for (ScreenButton* button : toolbar.buttons())
        button->setState(state);
}

} // namespace

Q_DECLARE_METATYPE(Expect)

class TestCaptureToolbars : public QObject
{
    Q_OBJECT

private:
    XTestInput m_input;
    ToolbarHostWidget m_host;
    ScreenshotsButtonMenu* m_toolbar = nullptr;

    // The host as the overlay would be: up, annotating, no tool, the toolbar in its normal state.
    void resetHost()
    {
        m_host.mode = FrameMode::Annotating;
        m_host.drawingMode = 0;
        m_host.selectedObject = false;
        m_host.show();
        setAll(*m_toolbar, ScreenButton::Normal);
    }

    QImage rendered(QWidget* widget) { return widget->grab().toImage(); }

private slots:
    void initTestCase()
    {
        UiMetrics::init();
        QVERIFY(m_input.isOpen());
        m_host.setGeometry(100, 100, 700, 300);
        m_toolbar = new ScreenshotsButtonMenu(&m_host);
        m_toolbar->move(20, 20);
        m_host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_host));
        QVERIFY(tovi::test::startInputHook());
    }

    void init()
    {
        resetHost();
        Globals::instance().settings()->setSkipVideoTimer(0);
    }

    void theRow()
    {
        const QList<ScreenButton*>& buttons = m_toolbar->buttons();
        QCOMPARE(buttons.size(), 11);
        const QString letters = QStringLiteral("QWEASDZXC  ");
        const QVector<int> glyphs{0xE907, 0xE90A, 0xE906, 0xE876, 0xE905, 0xE874, 0xE86A, 0xE872, 0xE84F, 0xE909, 0xE908};
        for (int i = 0; i < buttons.size(); ++i) {
            QCOMPARE(buttons.at(i)->key(), letters.at(i));
            QCOMPARE(buttons.at(i)->text(), QString(QChar(glyphs.at(i))));
            QCOMPARE(buttons.at(i)->isCheckable(), i < 9);
            QCOMPARE(buttons.at(i)->size(), QSize(UiMetrics::size(30), UiMetrics::size(30)));
            QCOMPARE(buttons.at(i)->font().pixelSize(), 13);
        }
        QCOMPARE(buttons.at(6)->swatchColor(), QColor(Qt::black));
        QCOMPARE(buttons.at(3)->hint(), QStringLiteral("Text (A)"));
    }

    void letters_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("drawingMode");
        QTest::addColumn<bool>("selectedObject");
        QTest::addColumn<bool>("hostVisible");
        QTest::addColumn<int>("checkedBefore");
        QTest::addColumn<bool>("colourState");
        QTest::addColumn<QVector<int>>("keys");
        QTest::addColumn<Expect>("expect");
        QTest::addColumn<int>("value");

        const int annotating = FrameMode::Annotating;
        using K = QVector<int>;
        QTest::newRow("Q picks the rectangle") << annotating << 0 << false << true << -1 << false << K{Evdev::Q} << Mode << 0;
        QTest::newRow("Q again opens the palette") << annotating << 1 << false << true << 0 << false << K{Evdev::Q} << ColourMode << 0;
        QTest::newRow("D again stays the pixelator") << annotating << 5 << false << true << 5 << false << K{Evdev::D} << Mode << 5;
        QTest::newRow("Z saves") << annotating << 1 << false << true << 0 << false << K{Evdev::Z} << Mode << 6;
        QTest::newRow("Shift+Q") << annotating << 0 << false << true << -1 << false << K{Evdev::LeftShift, Evdev::Q} << Nothing << 0;
        QTest::newRow("Ctrl+Q") << annotating << 0 << false << true << -1 << false << K{Evdev::LeftCtrl, Evdev::Q} << Nothing << 0;
        QTest::newRow("hidden overlay") << annotating << 0 << false << false << -1 << false << K{Evdev::Q} << Nothing << 0;
        QTest::newRow("selecting an area") << int(FrameMode::SelectingArea) << 0 << false << true << -1 << false << K{Evdev::Q} << Nothing << 0;
        QTest::newRow("recording") << int(FrameMode::Recording) << 0 << false << true << -1 << false << K{Evdev::Q} << Nothing << 0;
        QTest::newRow("editing a text") << annotating << 3 << true << true << 3 << false << K{Evdev::Q} << Nothing << 0;
        QTest::newRow("text tool, nothing selected") << annotating << 3 << false << true << 3 << false << K{Evdev::Q} << Mode << 0;
        QTest::newRow("Z in the palette with a tool") << annotating << 1 << false << true << -1 << true << K{Evdev::Z} << Colour << 6;
        QTest::newRow("Z in the palette without a tool") << annotating << 0 << false << true << -1 << true << K{Evdev::Z} << Nothing << 0;
    }
    void letters()
    {
        QFETCH(int, mode);
        QFETCH(int, drawingMode);
        QFETCH(bool, selectedObject);
        QFETCH(bool, hostVisible);
        QFETCH(int, checkedBefore);
        QFETCH(bool, colourState);
        QFETCH(QVector<int>, keys);
        QFETCH(Expect, expect);
        QFETCH(int, value);

        m_host.mode = mode;
        m_host.drawingMode = drawingMode;
        m_host.selectedObject = selectedObject;
        m_host.setVisible(hostVisible);
        if (colourState)
            setAll(*m_toolbar, ScreenButton::Color);
        if (checkedBefore >= 0)
            m_toolbar->buttons().at(checkedBefore)->setChecked(true);
        QSignalSpy modes(m_toolbar, &ScreenshotsButtonMenu::modeSelected);
        QSignalSpy palette(m_toolbar, &ScreenshotsButtonMenu::changeToColorMode);
        QSignalSpy colours(m_toolbar, &ScreenshotsButtonMenu::colorSelected);

        if (keys.size() == 1)
            QVERIFY(tovi::test::tapKeys(m_input, {keys.at(0)}));
        else
            QVERIFY(tovi::test::tapKeys(m_input, {keys.at(0), keys.at(1)}));

        QCOMPARE(modes.count(), expect == Mode ? 1 : 0);
        QCOMPARE(palette.count(), expect == ColourMode ? 1 : 0);
        QCOMPARE(colours.count(), expect == Colour ? 1 : 0);
        if (expect == Mode) {
            QCOMPARE(modes.first().first().toInt(), value);
            QVERIFY(m_toolbar->buttons().at(value)->isChecked());
        }
        if (expect == Colour)
            QCOMPARE(colours.first().first().value<QColor>(), m_toolbar->buttons().at(value)->swatchColor());
        if (expect == Nothing && checkedBefore >= 0)
            QVERIFY(m_toolbar->buttons().at(checkedBefore)->isChecked());
    }

    void clicks_data()
    {
        QTest::addColumn<int>("drawingMode");
        QTest::addColumn<bool>("colourState");
        QTest::addColumn<int>("checkedBefore");
        QTest::addColumn<int>("button");
        QTest::addColumn<Expect>("expect");
        QTest::addColumn<bool>("checkedAfter");

        QTest::newRow("a tool") << 0 << false << -1 << 1 << Mode << true;
        QTest::newRow("the current tool again") << 2 << false << 1 << 1 << ColourMode << false;
        QTest::newRow("the pixelator again") << 5 << false << 5 << 5 << Mode << true;
        QTest::newRow("Save's swatch is black") << 1 << true << -1 << 6 << Colour << true;
        QTest::newRow("a swatch without a tool") << 0 << true << -1 << 2 << Colour << false;
        QTest::newRow("a swatch with the pixelator") << 5 << true << -1 << 3 << Colour << false;
        QTest::newRow("undo in the palette") << 1 << true << -1 << 9 << Mode << false;
        QTest::newRow("close in the palette") << 1 << true << -1 << 10 << Mode << false;
    }
    void clicks()
    {
        QFETCH(int, drawingMode);
        QFETCH(bool, colourState);
        QFETCH(int, checkedBefore);
        QFETCH(int, button);
        QFETCH(Expect, expect);
        QFETCH(bool, checkedAfter);

        m_host.drawingMode = drawingMode;
        if (colourState)
            setAll(*m_toolbar, ScreenButton::Color);
        if (checkedBefore >= 0)
            m_toolbar->buttons().at(checkedBefore)->setChecked(true);
        QSignalSpy modes(m_toolbar, &ScreenshotsButtonMenu::modeSelected);
        QSignalSpy palette(m_toolbar, &ScreenshotsButtonMenu::changeToColorMode);
        QSignalSpy colours(m_toolbar, &ScreenshotsButtonMenu::colorSelected);

        ScreenButton* target = m_toolbar->buttons().at(button);
        QTest::mouseClick(target, Qt::LeftButton);

        QCOMPARE(modes.count(), expect == Mode ? 1 : 0);
        QCOMPARE(palette.count(), expect == ColourMode ? 1 : 0);
        QCOMPARE(colours.count(), expect == Colour ? 1 : 0);
        if (expect == Mode)
            QCOMPARE(modes.first().first().toInt(), button);
        if (expect == Colour)
            QCOMPARE(colours.first().first().value<QColor>(), target->swatchColor());
        QCOMPARE(target->isChecked(), checkedAfter);
        // Undo and Close never take the colour state: their icons stay.
        if (button >= 9)
            QVERIFY(!target->text().isEmpty());
    }

    void theColourStatePaintsTheSwatches()
    {
        setAll(*m_toolbar, ScreenButton::Color);
        for (int i = 0; i < 11; ++i) {
            ScreenButton* button = m_toolbar->buttons().at(i);
            QCOMPARE(button->isColorState(), i < 9);
            const QImage image = rendered(button);
            const QRect centre(button->width() / 2 - 2, button->height() / 2 - 2, 5, 5);
            if (i < 9)
                QVERIFY2(tovi::test::pixelsNear(image, centre, button->swatchColor()) == 25, qPrintable(QString::number(i)));
        }
    }

    void aCheckedToolShowsItsColour()
    {
        Settings* settings = Globals::instance().settings();
        const QColor green(0, 200, 0);
        settings->setRectangleColor(green);
        setAll(*m_toolbar, ScreenButton::Color);
        setAll(*m_toolbar, ScreenButton::Normal);
        ScreenButton* rectangle = m_toolbar->buttons().at(0);
        ScreenButton* pixelator = m_toolbar->buttons().at(5);
        rectangle->setChecked(true);
        pixelator->setChecked(true);
        QVERIFY(tovi::test::pixelsNear(rendered(rectangle), rectangle->rect(), green) > 10);
        QVERIFY(tovi::test::pixelsNear(rendered(pixelator), pixelator->rect(), Qt::white) > 10);
        QCOMPARE(tovi::test::pixelsNear(rendered(pixelator), pixelator->rect(), green), 0);
        settings->setRectangleColor(QColor(0xff0000));
    }

    void hintsFollowThePointer()
    {
        QSignalSpy shown(m_toolbar, &ScreenshotsButtonMenu::showHint);
        QSignalSpy hidden(m_toolbar, &ScreenshotsButtonMenu::hideHint);
        ScreenButton* arrow = m_toolbar->buttons().at(1);
        m_input.moveTo(arrow->mapToGlobal(arrow->rect().center()));
        QVERIFY(tovi::test::waitFor([&] { return shown.count() == 1; }));
        QCOMPARE(shown.first().first().toString(), QStringLiteral("Arrow (W)"));
        m_input.moveTo(m_host.mapToGlobal(QPoint(600, 250)));
        QVERIFY(tovi::test::waitFor([&] { return hidden.count() == 1; }));
        QTest::qWait(50);
        QCOMPARE(shown.count(), 1);
        QCOMPARE(hidden.count(), 1);
    }

    void bubblePlacement_data()
    {
        QTest::addColumn<QRect>("selection");
        QTest::addColumn<QPoint>("expected");
        const QSize overlay(1000, 600);
        const QSize toolbar(350, 30);
        const QSize bubble(120, 28);
        Q_UNUSED(overlay)
        Q_UNUSED(bubble)
        // Room below: under the toolbar; at the bottom: above the selection's bottom edge.
        // Room below while the bottom edge + 40 stays above the overlay's last row (599).
        QTest::newRow("room below") << QRect(100, 100, 300, 200) << QPoint(100, 299 + 15 + 30);
        QTest::newRow("just fits below") << QRect(100, 300, 300, 259) << QPoint(100, 558 + 15 + 30);
        QTest::newRow("just too low") << QRect(100, 300, 300, 260) << QPoint(100, 559 - 30 - 28 - 15);
        QTest::newRow("at the bottom") << QRect(100, 300, 300, 300) << QPoint(100, 599 - 30 - 28 - 15);
        QTest::newRow("right edge") << QRect(800, 100, 150, 100) << QPoint(800 - (800 + 350 - 1000 + 1), 199 + 15 + 30);
    }
    void bubblePlacement()
    {
        QFETCH(QRect, selection);
        QFETCH(QPoint, expected);
        QCOMPARE(ButtonsHints::placement(selection, QSize(350, 30), QSize(1000, 600), QSize(120, 28)), expected);
    }

    void countdownRunsOnceAndRefills()
    {
        ToolbarHostWidget host;
        auto* toolbar = new RecordsButtonMenu(&host);
        host.show();
        QTest::qWait(150); // past the stored length's restore
        StartRecordButton* start = toolbar->startButton();
        QSignalSpy started(toolbar, &RecordsButtonMenu::modeSelected);
        int ticks = 0;
        connect(start->timer(), &QTimer::timeout, &host, [&] { ++ticks; });
        QTest::mouseClick(start, Qt::LeftButton);
        QVERIFY(start->isCounting());
        QCOMPARE(start->timer()->interval(), 2);
        QVERIFY(tovi::test::waitFor([&] { return started.count() == 1; }));
        QCOMPARE(started.first().first().toInt(), 4);
        QCOMPARE(ticks, 180);
        QCOMPARE(start->angle(), 360);
        QVERIFY(!start->isCounting());
        QTest::qWait(50);
        QCOMPARE(started.count(), 1);
    }

    void aSecondClickStartsAtOnce()
    {
        ToolbarHostWidget host;
        auto* toolbar = new RecordsButtonMenu(&host);
        host.show();
        QTest::qWait(150); // past the stored length's restore
        emit toolbar->intervalButton()->clicked(); // 1 s
        QSignalSpy started(toolbar, &RecordsButtonMenu::modeSelected);
        QTest::mouseClick(toolbar->startButton(), Qt::LeftButton);
        QTest::qWait(100);
        QCOMPARE(started.count(), 0);
        QVERIFY(toolbar->startButton()->angle() < 360);
        QTest::mouseClick(toolbar->startButton(), Qt::LeftButton);
        QCOMPARE(started.count(), 1);
        QVERIFY(!toolbar->startButton()->isCounting());
        QCOMPARE(toolbar->startButton()->angle(), 360);
    }

    void aNewLengthStopsTheCountdownSilently()
    {
        ToolbarHostWidget host;
        auto* toolbar = new RecordsButtonMenu(&host);
        host.show();
        QTest::qWait(150); // past the stored length's restore
        emit toolbar->intervalButton()->clicked(); // 1 s
        QSignalSpy started(toolbar, &RecordsButtonMenu::modeSelected);
        QTest::mouseClick(toolbar->startButton(), Qt::LeftButton);
        QTest::qWait(100);
        QTest::mouseClick(toolbar->intervalButton(), Qt::LeftButton);
        QVERIFY(!toolbar->startButton()->isCounting());
        QCOMPARE(toolbar->startButton()->angle(), 360);
        QCOMPARE(toolbar->intervalButton()->intervalText(), QStringLiteral("2"));
        QTest::qWait(100);
        QCOMPARE(started.count(), 0);
    }

    void theLengthCyclesAndIsStored()
    {
        ToolbarHostWidget host;
        auto* toolbar = new RecordsButtonMenu(&host);
        RecordIntervalButton* interval = toolbar->intervalButton();
        QSignalSpy lengths(interval, &RecordIntervalButton::interval);
        const QStringList shown{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("0.5")};
        for (int i = 0; i < 4; ++i) {
            QTest::mouseClick(interval, Qt::LeftButton);
            QCOMPARE(interval->intervalText(), shown.at(i));
            QCOMPARE(Globals::instance().settings()->skipVideoTimer(), (i + 1) % 4);
            QCOMPARE(lengths.last().first().toDouble(), shown.at(i).toDouble());
            QCOMPARE(toolbar->startButton()->interval(), shown.at(i).toDouble());
        }
    }

    void theStoredLengthComesBack_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("emitted");  // -1: nothing
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("storedAfter");
        QTest::newRow("0 keeps the start button's") << 0 << -1 << 0.5 << 0;
        QTest::newRow("2") << 2 << 1 << 2.0 << 2;
        QTest::newRow("7 is reset") << 7 << 1 << 0.5 << 0;
        QTest::newRow("-1 is reset") << -1 << 1 << 0.5 << 0;
    }
    void theStoredLengthComesBack()
    {
        QFETCH(int, stored);
        QFETCH(int, emitted);
        QFETCH(double, seconds);
        QFETCH(int, storedAfter);
        Globals::instance().settings()->setSkipVideoTimer(stored);
        ToolbarHostWidget host;
        auto* toolbar = new RecordsButtonMenu(&host);
        QSignalSpy lengths(toolbar->intervalButton(), &RecordIntervalButton::interval);
        QTest::qWait(50);
        QCOMPARE(lengths.count(), 0);
        QTest::qWait(150);
        QCOMPARE(lengths.count(), emitted < 0 ? 0 : 1);
        QCOMPARE(toolbar->startButton()->interval(), seconds);
        QCOMPARE(Globals::instance().settings()->skipVideoTimer(), storedAfter);
        Globals::instance().settings()->setSkipVideoTimer(0);
    }

    void menuWidth()
    {
        ToolbarHostWidget host;
        auto* toolbar = new RecordsButtonMenu(&host);
        emit toolbar->changeButtons(true);
        const int needed = toolbar->layout()->sizeHint().width();
        toolbar->setMenuWidth(needed + 200);
        QCOMPARE(toolbar->width(), needed + 200);
        toolbar->setMenuWidth(needed + 200);
        QCOMPARE(toolbar->width(), needed + 200);
        toolbar->setMenuWidth(50);
        QCOMPARE(toolbar->width(), needed);
    }

    void recordingRowHasOnlyStop()
    {
        ToolbarHostWidget host;
        auto* toolbar = new RecordsButtonMenu(&host);
        host.show();
        emit toolbar->changeButtons(false);
        QVERIFY(toolbar->stopButton()->isVisible());
        for (QWidget* button : QList<QWidget*>{toolbar->micButton(), toolbar->systemSoundButton(),
                                               toolbar->intervalButton(), toolbar->startButton(),
                                               toolbar->galleryButton()})
            QVERIFY(!button->isVisible());
        QSignalSpy modes(toolbar, &RecordsButtonMenu::modeSelected);
        QTest::mouseClick(toolbar->stopButton(), Qt::LeftButton);
        QCOMPARE(modes.count(), 1);
        QCOMPARE(modes.first().first().toInt(), 3);
        emit toolbar->changeButtons(true);
        QVERIFY(!toolbar->stopButton()->isVisible());
        QVERIFY(toolbar->startButton()->isVisible());
        // Nothing makes system sound available here.
        QVERIFY(!toolbar->systemSoundButton()->isVisible());
    }

    void systemSoundButton()
    {
        ToolbarHostWidget host;
        auto* toolbar = new RecordsButtonMenu(&host);
        RecordButton* sound = toolbar->systemSoundButton();
        sound->toggle();
        QCOMPARE(sound->text(), QString(QChar(0xE8C8)));
        QVERIFY(!Globals::instance().settings()->useSystemAudioDevice());
        sound->toggle();
        QCOMPARE(sound->text(), QString(QChar(0xE8C7)));
        QVERIFY(Globals::instance().settings()->useSystemAudioDevice());
    }

    void pictures()
    {
        ToolbarHostWidget host;
        host.resize(900, 420);
        auto* annotation = new ScreenshotsButtonMenu(&host);
        auto* record = new RecordsButtonMenu(&host);
        auto* bubble = new ButtonsHints(&host);
        annotation->buttons().at(1)->setChecked(true);

        const QRect selection(10, 10, 560, 40);
        auto place = [&](QWidget* toolbar, const QString& hint, const QString& file) {
            toolbar->move(selection.left(), selection.bottom() + UiMetrics::size(10));
            bubble->setHintText(hint);
            bubble->move(ButtonsHints::placement(selection, toolbar->size(), host.size(), bubble->size()));
            toolbar->show();
            bubble->setVisible(!hint.isEmpty());
            QVERIFY(host.grab(QRect(0, 0, 900, toolbar->y() + toolbar->height() + 80))
                        .save(QStringLiteral(TOVI_BINARY_DIR "/") + file));
            toolbar->hide();
        };
        record->hide();
        place(annotation, QStringLiteral("Arrow (W)"), QStringLiteral("toolbar-annotation.png"));
        setAll(*annotation, ScreenButton::Color);
        place(annotation, QStringLiteral("Line (E)"), QStringLiteral("toolbar-annotation-palette.png"));
        emit record->changeButtons(true);
        record->setMenuWidth(selection.width());
        place(record, QStringLiteral("Start Record"), QStringLiteral("toolbar-record-setup.png"));
        emit record->changeButtons(false);
        place(record, QString(), QStringLiteral("toolbar-record-recording.png"));
    }
};

TOVI_TEST_MAIN(TestCaptureToolbars)
#include "tst_capturetoolbars.moc"
