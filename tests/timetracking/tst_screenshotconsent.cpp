#include "TestSupport.h"

#include "timetracking/ScreenshotAgreementForm.h"
#include "widgets/UiPalette.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

class TestScreenshotConsent : public QObject
{
    Q_OBJECT
private slots:
    void formAsBuilt()
    {
        ScreenshotAgreementForm form;
        auto* label = form.findChild<QLabel*>(QStringLiteral("label"));
        QCOMPARE(label->text(),
                 QStringLiteral("Please note that Tovi randomly takes fullscreen \nscreenshots or short videos while "
                                "you are working.\n\nYou will be able to delete any screenshot later.\n\n"
                                "Tovi doesn't make screenshots while the timer is off."));
        QCOMPARE(label->alignment(), Qt::AlignCenter);
        auto* agree = form.findChild<QPushButton*>(QStringLiteral("agreeButton"));
        auto* noAgree = form.findChild<QPushButton*>(QStringLiteral("noAgreeButton"));
        QCOMPARE(agree->text(), QStringLiteral("I agree, start the timer"));
        QCOMPARE(noAgree->text(), QStringLiteral("I don't agree"));
        QCOMPARE(agree->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(noAgree->cursor().shape(), Qt::PointingHandCursor);
        // Refusal left, consent right.
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(noAgree->geometry().right() < agree->geometry().left());
    }

    void answers_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("agrees");
        QTest::addColumn<int>("refusals");
        QTest::newRow("agree") << "agreeButton" << 1 << 0;
        QTest::newRow("don't agree") << "noAgreeButton" << 0 << 1;
    }
    // Each click reports once; the form stays as it is, so a second click reports again.
    void answers()
    {
        QFETCH(QString, button);
        QFETCH(int, agrees);
        QFETCH(int, refusals);
        ScreenshotAgreementForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QSignalSpy agreeSpy(&form, &ScreenshotAgreementForm::agree);
        QSignalSpy noAgreeSpy(&form, &ScreenshotAgreementForm::noAgree);
        auto* target = form.findChild<QPushButton*>(button);

        QTest::mouseClick(target, Qt::LeftButton);
        QCOMPARE(agreeSpy.count(), agrees);
        QCOMPARE(noAgreeSpy.count(), refusals);
        QVERIFY(form.isVisible());
        QVERIFY(target->isEnabled());

        QTest::mouseClick(target, Qt::LeftButton);
        QCOMPARE(agreeSpy.count(), 2 * agrees);
        QCOMPARE(noAgreeSpy.count(), 2 * refusals);
    }

    void picture()
    {
        // Drawn as the program shows it: its style sheet and fonts.
        tovi::test::ProgramLook look;
        ScreenshotAgreementForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QImage image = tovi::test::savePicture(&form, QStringLiteral("screenshotconsent"));
        QVERIFY(!image.isNull());

        // The refusal button is red, the other one has the program's button colour.
        const qreal ratio = image.devicePixelRatio();
        auto fill = [&](const char* name) {
            const QRect button = form.findChild<QPushButton*>(QLatin1String(name))->geometry();
            const QPoint probe(button.left() + 4, button.center().y());
            return image.pixelColor(QPoint(qRound(probe.x() * ratio), qRound(probe.y() * ratio)));
        };
        const QColor refusal = fill("noAgreeButton");
        const int reddish = refusal.red() * 3 / 4;
        QVERIFY2(refusal.red() > 200 && refusal.green() < reddish && refusal.blue() < reddish,
                 qPrintable(refusal.name()));
        const QColor consent = fill("agreeButton");
        QCOMPARE(consent.name(), UiPalette::selectionColor.name());
    }
};

TOVI_TEST_MAIN(TestScreenshotConsent)
#include "tst_screenshotconsent.moc"
