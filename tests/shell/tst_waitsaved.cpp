#include "TestSupport.h"

#include "shell/WaitSaved.h"

#include <QLabel>
#include <QPainter>
#include <QProgressBar>

class TestWaitSaved : public QObject
{
    Q_OBJECT
private slots:
    void sizeFollowsTheText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wide");
        QTest::newRow("short keeps the minimum") << "Saving file a" << false;
        QTest::newRow("long widens") << "Saving file " + QString("screen_recording_2024-05-06_07-08-09").repeated(2)
                                     << true;
    }
    void sizeFollowsTheText()
    {
        QFETCH(QString, text);
        QFETCH(bool, wide);
        WaitSaved panel(text);
        const auto* label = panel.findChild<QLabel*>();
        QVERIFY(label);
        QCOMPARE(panel.height(), 100);
        if (wide) {
            QVERIFY(panel.width() > 250);
            QCOMPARE(panel.width(), label->sizeHint().width() + 50);
        } else {
            QCOMPARE(panel.width(), 250);
        }
        QCOMPARE(label->width(), panel.width());
        const auto* bar = panel.findChild<QProgressBar*>();
        QVERIFY(bar);
        QCOMPARE(bar->width(), panel.width() - 20);
        // Label above the bar, both inside the panel.
        QVERIFY(label->geometry().top() >= 0);
        QVERIFY(bar->geometry().bottom() < panel.height());
        QVERIFY(label->geometry().center().y() < bar->geometry().center().y());
    }

    void progressAndLifetime()
    {
        QPointer<WaitSaved> panel = new WaitSaved("Saving file clip", nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
        QCOMPARE(panel->value(), 0);
        panel->setValue(42);
        QCOMPARE(panel->value(), 42);
        QVERIFY(panel->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(panel->testAttribute(Qt::WA_TranslucentBackground));
        panel->show();
        panel->close();
        QTRY_VERIFY(panel.isNull());
    }

    void picture()
    {
        WaitSaved panel("Saving file screen_recording_2024-05-06", nullptr,
                        Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        panel.setValue(40);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // The panel is translucent: shown over a light window, as over the video viewer.
        QImage image(panel.size(), QImage::Format_ARGB32);
        image.fill(QColor(0xdddddd));
        QPainter painter(&image);
        painter.drawPixmap(0, 0, panel.grab());
        painter.end();
        const QString path = QStringLiteral(TOVI_BINARY_DIR "/waitsaved.png");
        QFile::remove(path);
        QVERIFY(image.save(path));
        // The darkened background, and the accent chunk of the bar at its start.
        const QColor background = image.pixelColor(panel.width() / 2, 4);
        QVERIFY(background.red() < 0xdd && background.red() > 0x40);
        const auto* bar = panel.findChild<QProgressBar*>();
        const QPoint chunk = bar->geometry().topLeft() + QPoint(10, bar->height() / 2);
        QCOMPARE(image.pixelColor(chunk), QColor(0x386ab3));
        qInfo() << "wait panel:" << path;
    }
};

TOVI_TEST_MAIN(TestWaitSaved)
#include "tst_waitsaved.moc"
