#include "TestSupport.h"

#include "capture_frame/InputFrameSizeLocker.h"
#include "core/Globals.h"
#include "core/ScreenUtils.h"
#include "widgets/ClickableLabel.h"
#include "widgets/LineEditWithFocusGrab.h"
#include "widgets/UiMetrics.h"

#include <QSignalSpy>

class TestSizeEntry : public QObject
{
    Q_OBJECT

private:
    // The overlay the entry stands on.
    struct Overlay {
        QWidget widget;
        InputFrameSizeLocker* entry;
        Overlay()
            : entry(new InputFrameSizeLocker(&widget))
        {
            widget.setFocusPolicy(Qt::StrongFocus);
            widget.resize(600, 300);
            entry->move(40, 40);
            widget.show();
        }
    };

    static void startEdit(LineEditWithFocusGrab* field) { QTest::mouseClick(field, Qt::LeftButton); }

    static QSize lastSize(const QSignalSpy& spy) { return spy.last().first().toSize(); }

private slots:
    void initTestCase() { UiMetrics::init(); }

    void init()
    {
        Globals::instance().setFrameSizeLocked(false);
        Globals::instance().setLockedFrameSize(QSize(0, 0));
    }

    void look()
    {
        Overlay overlay;
        InputFrameSizeLocker* entry = overlay.entry;
        QCOMPARE(entry->height(), UiMetrics::size(30));
        QCOMPARE(entry->lockLabel()->width(), entry->height());
        QCOMPARE(entry->lockLabel()->text(), QString(QChar(0xE950)));
        QCOMPARE(entry->widthField()->text(), QStringLiteral("0"));
        entry->setSize(QSize(640, 480));
        entry->grab().save(QStringLiteral(TOVI_BINARY_DIR "/sizeentry-unlocked.png"));
        QTest::mouseClick(entry->lockLabel(), Qt::LeftButton);
        QCOMPARE(entry->lockLabel()->text(), QString(QChar(0xE951)));
        entry->grab().save(QStringLiteral(TOVI_BINARY_DIR "/sizeentry-locked.png"));
    }

    void typingReportsOnceTheNumberIsUsable()
    {
        Overlay overlay;
        overlay.entry->setSize(QSize(300, 200));
        QSignalSpy edited(overlay.entry, &InputFrameSizeLocker::sizeEdited);
        startEdit(overlay.entry->widthField());
        QCOMPARE(overlay.entry->widthField()->text(), QString());
        QTest::keyClick(overlay.entry->widthField(), Qt::Key_5);
        QCOMPARE(edited.count(), 0);
        QTest::keyClick(overlay.entry->widthField(), Qt::Key_0);
        QCOMPARE(edited.count(), 1);
        QCOMPARE(lastSize(edited), QSize(50, 200));
    }

    void aNumberPastTheScreensIsCutToThem()
    {
        Overlay overlay;
        overlay.entry->setSize(QSize(300, 200));
        const int screens = ScreenUtils::activeScreensRect().width();
        QVERIFY(screens > 0 && screens < 9999);
        QSignalSpy edited(overlay.entry, &InputFrameSizeLocker::sizeEdited);
        startEdit(overlay.entry->widthField());
        QTest::keyClicks(overlay.entry->widthField(), QStringLiteral("9999"));
        QCOMPARE(overlay.entry->widthField()->text(), QString::number(screens));
        QCOMPARE(lastSize(edited), QSize(screens, 200));
    }

    void refusedCharacters_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("leading zero") << QStringLiteral("05") << QStringLiteral("5");
        QTest::newRow("fifth digit") << QStringLiteral("10005") << QStringLiteral("1000");
        QTest::newRow("letters") << QStringLiteral("1a2") << QStringLiteral("12");
    }
    void refusedCharacters()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        Overlay overlay;
        // Typed into a field whose limit (the screens' extent) would not cut the digits short.
        LineEditWithFocusGrab* field = overlay.entry->widthField();
        startEdit(field);
        QVERIFY(ScreenUtils::activeScreensRect().width() >= 800);
        QTest::keyClicks(field, typed);
        const QString expected = shown.toInt() > ScreenUtils::activeScreensRect().width()
                                     ? QString::number(ScreenUtils::activeScreensRect().width())
                                     : shown;
        QCOMPARE(field->text(), expected);
        QVERIFY(field->text().size() <= 4);
    }

    void aPressOnTheOverlayRestoresAnUnfinishedField()
    {
        Overlay overlay;
        overlay.entry->setSize(QSize(300, 200));
        QSignalSpy edited(overlay.entry, &InputFrameSizeLocker::sizeEdited);
        startEdit(overlay.entry->heightField());
        QTest::keyClick(overlay.entry->heightField(), Qt::Key_7);
        QCOMPARE(edited.count(), 0);

        // A press on a field is not outside.
        const QPoint onWidth = overlay.entry->widthField()->mapTo(&overlay.widget, QPoint(3, 3));
        overlay.entry->finishEditingOutside(onWidth);
        QVERIFY(overlay.entry->heightField()->isGrabbing());

        overlay.entry->finishEditingOutside(QPoint(500, 250));
        QVERIFY(!overlay.entry->heightField()->isGrabbing());
        QCOMPARE(overlay.entry->heightField()->text(), QStringLiteral("200"));
        QCOMPARE(edited.count(), 1);
        QCOMPARE(lastSize(edited), QSize(300, 200));
        QCOMPARE(overlay.widget.focusWidget(), &overlay.widget);
    }

    void anOutOfRangeValueRestoresTheMinimum()
    {
        Overlay overlay;
        overlay.entry->setSize(QSize(300, 9000)); // beyond the accepted 7999
        startEdit(overlay.entry->heightField());
        overlay.entry->finishEditingOutside(QPoint(500, 250));
        QCOMPARE(overlay.entry->heightField()->text(), QString::number(LineEditWithFocusGrab::minimumValue()));
    }

    void startingOneEditEndsTheOther()
    {
        Overlay overlay;
        overlay.entry->setSize(QSize(300, 200));
        startEdit(overlay.entry->heightField());
        QTest::keyClick(overlay.entry->heightField(), Qt::Key_4);
        startEdit(overlay.entry->widthField());
        QVERIFY(!overlay.entry->heightField()->isGrabbing());
        QCOMPARE(overlay.entry->heightField()->text(), QStringLiteral("200"));
        QVERIFY(overlay.entry->widthField()->isGrabbing());
    }

    // Tab ends the width's edit and starts the height's; Shift+Tab goes back. What the ended edit
    // typed is reported, and the field shows the size it gave.
    void tabMovesTheEdit_data()
    {
        QTest::addColumn<bool>("back");
        QTest::newRow("Tab") << false;
        QTest::newRow("Shift+Tab") << true;
    }
    void tabMovesTheEdit()
    {
        QFETCH(bool, back);
        Overlay overlay;
        InputFrameSizeLocker* entry = overlay.entry;
        entry->setSize(QSize(300, 200));
        QSignalSpy edited(entry, &InputFrameSizeLocker::sizeEdited);
        LineEditWithFocusGrab* from = back ? entry->heightField() : entry->widthField();
        LineEditWithFocusGrab* to = back ? entry->widthField() : entry->heightField();
        startEdit(from);
        QTest::keyClicks(from, QStringLiteral("301"));
        entry->setSize(back ? QSize(300, 302) : QSize(302, 200));
        QTest::keyClick(from, back ? Qt::Key_Backtab : Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
        QVERIFY(!from->isGrabbing());
        QCOMPARE(from->text(), QStringLiteral("302"));
        QVERIFY(to->isGrabbing());
        QCOMPARE(to->text(), QString());
        QTest::keyClicks(to, QStringLiteral("201"));
        QCOMPARE(lastSize(edited), back ? QSize(201, 302) : QSize(302, 201));
    }

    // Ending the edits (the overlay's REC) shows the size the area took in the field being typed.
    void finishingShowsTheAreasSize()
    {
        Overlay overlay;
        InputFrameSizeLocker* entry = overlay.entry;
        entry->setSize(QSize(778, 200));
        startEdit(entry->heightField());
        QTest::keyClicks(entry->heightField(), QStringLiteral("333"));
        entry->setSize(QSize(778, 334));
        QCOMPARE(entry->heightField()->text(), QStringLiteral("333"));
        entry->finishEditing();
        QVERIFY(!entry->heightField()->isGrabbing());
        QCOMPARE(entry->heightField()->text(), QStringLiteral("334"));
        QCOMPARE(entry->size(), QSize(778, 334));
    }

    void theLockOutlivesTheOverlay()
    {
        {
            Overlay overlay;
            overlay.entry->setSize(QSize(320, 240));
            QTest::mouseClick(overlay.entry->lockLabel(), Qt::LeftButton);
            QVERIFY(overlay.entry->isLocked());
            QVERIFY(Globals::instance().frameSizeLocked());
            QCOMPARE(Globals::instance().lockedFrameSize(), QSize(320, 240));
        }
        Overlay next;
        QVERIFY(next.entry->isLocked());
        QCOMPARE(next.entry->size(), QSize(320, 240));
        QCOMPARE(next.entry->lockLabel()->text(), QString(QChar(0xE951)));
    }

    void aSuspendedLockComesBackWithTheOldSize()
    {
        {
            Overlay overlay;
            overlay.entry->setSize(QSize(320, 240));
            QTest::mouseClick(overlay.entry->lockLabel(), Qt::LeftButton);
            overlay.entry->setSizeAndUnlock(QSize(1000, 700));
            QVERIFY(!overlay.entry->isLocked());
            QVERIFY(!Globals::instance().frameSizeLocked());
            QCOMPARE(overlay.entry->size(), QSize(1000, 700));
        }
        QVERIFY(Globals::instance().frameSizeLocked());
        QCOMPARE(Globals::instance().lockedFrameSize(), QSize(320, 240));
    }

    void anUnlockedEntryStillStoresItsSize()
    {
        {
            Overlay overlay;
            overlay.entry->setSize(QSize(500, 400));
        }
        QVERIFY(!Globals::instance().frameSizeLocked());
        QCOMPARE(Globals::instance().lockedFrameSize(), QSize(500, 400));
    }

    // The overlay gives the size its area took while a field is being typed into: the field keeps
    // what is typed, and shows that size once its edit ends.
    void aSizeGivenDuringAnEditShowsOnceItEnds()
    {
        Overlay overlay;
        InputFrameSizeLocker* entry = overlay.entry;
        entry->setSize(QSize(300, 200));
        startEdit(entry->widthField());
        QTest::keyClicks(entry->widthField(), QStringLiteral("33"));
        entry->setSize(QSize(34, 200));
        QTest::keyClicks(entry->widthField(), QStringLiteral("3"));
        QCOMPARE(entry->widthField()->text(), QStringLiteral("333"));
        entry->setSize(QSize(334, 202));
        QCOMPARE(entry->heightField()->text(), QStringLiteral("202"));
        entry->finishEditingOutside(QPoint(500, 250));
        QCOMPARE(entry->widthField()->text(), QStringLiteral("334"));
        QCOMPARE(entry->size(), QSize(334, 202));
    }

    void aRatioShowsDevicePixels_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("typed");  // into the width
        QTest::addColumn<QSize>("reported"); // logical
        QTest::newRow("ratio 1") << 1.0 << QSize(300, 200) << "300 x 200" << "333" << QSize(333, 200);
        QTest::newRow("ratio 2") << 2.0 << QSize(300, 200) << "600 x 400" << "333" << QSize(167, 200);
        QTest::newRow("ratio 1.5") << 1.5 << QSize(333, 221) << "500 x 332" << "500" << QSize(333, 221);
    }

    // At a ratio the fields show and take device pixels (a recording's file size); the sizes
    // that go in and out stay logical, so the lock and the overlay's area keep their meaning.
    void aRatioShowsDevicePixels()
    {
        QFETCH(double, ratio);
        QFETCH(QSize, size);
        QFETCH(QString, shown);
        QFETCH(QString, typed);
        QFETCH(QSize, reported);
        Overlay overlay;
        InputFrameSizeLocker* entry = overlay.entry;
        entry->setSize(size);
        entry->setShownRatio(ratio);
        const auto texts = [entry] { return entry->widthField()->text() + " x " + entry->heightField()->text(); };
        QCOMPARE(texts(), shown);
        QCOMPARE(entry->size(), size);

        QSignalSpy edited(entry, &InputFrameSizeLocker::sizeEdited);
        startEdit(entry->widthField());
        QTest::keyClicks(entry->widthField(), typed);
        QCOMPARE(lastSize(edited), reported);
        // Past the screens it is cut to their extent in device pixels.
        startEdit(entry->widthField());
        QTest::keyClicks(entry->widthField(), QStringLiteral("7999"));
        const int screens = ScreenUtils::activeScreensRect().width();
        QCOMPARE(entry->widthField()->text(), QString::number(qRound(screens * ratio)));
        QCOMPARE(lastSize(edited).width(), screens);

        // Back at ratio 1 the same size shows as it is.
        entry->finishEditingOutside(QPoint(500, 250));
        entry->setSize(size);
        entry->setShownRatio(1.0);
        QCOMPARE(texts(), QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()));
    }

    void setLockedLeavesGlobalsAlone()
    {
        Overlay overlay;
        overlay.entry->setLocked(true);
        QVERIFY(overlay.entry->isLocked());
        QVERIFY(!Globals::instance().frameSizeLocked());
    }
};

TOVI_TEST_MAIN(TestSizeEntry)
#include "tst_sizeentry.moc"
