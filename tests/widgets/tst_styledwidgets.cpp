#include "TestSupport.h"

#include "widgets/StyledWidget.h"
#include "widgets/StyledWidget2.h"

#include <QImage>

class TestStyledWidgets : public QObject
{
    Q_OBJECT
private slots:
    // The style sheet's background and corner radius are painted, as on a plain QWidget they
    // would not be.
    void paintsItsStyleSheet()
    {
        QWidget host;
        host.setStyleSheet(QStringLiteral("QWidget#host { background: white; }"));
        host.setObjectName(QStringLiteral("host"));
        host.resize(160, 80);
        StyledWidget styled(&host);
        styled.setObjectName(QStringLiteral("recordButton"));
        styled.setStyleSheet(QStringLiteral("#recordButton { background-color: #000000; border-radius: 10px }"));
        styled.setGeometry(10, 10, 140, 60);
        const QImage image = host.grab().toImage();
        QVERIFY(image.save(QStringLiteral(TOVI_BINARY_DIR "/styledwidget.png")));
        QCOMPARE(QColor(image.pixel(80, 40)), QColor(Qt::black));
        // The rounded corner leaves the host's white showing.
        QCOMPARE(QColor(image.pixel(11, 11)), QColor(Qt::white));
    }

    // The strip paints nothing and remembers being hidden until refreshed.
    void stripTracksHidden()
    {
        QWidget host;
        host.setObjectName(QStringLiteral("host"));
        host.setStyleSheet(QStringLiteral("QWidget#host { background: white; }"));
        host.resize(100, 40);
        StyledWidget2 strip(&host);
        strip.setObjectName(QStringLiteral("openGallery"));
        strip.setStyleSheet(QStringLiteral("#openGallery { background-color: rgba(0,0,0,200); }"));
        strip.setGeometry(0, 30, 100, 5);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QVERIFY(!strip.wasHidden());
        QCOMPARE(QColor(host.grab().toImage().pixel(50, 32)), QColor(Qt::white));
        strip.hide();
        QVERIFY(strip.wasHidden());
        strip.show();
        QVERIFY(strip.wasHidden());
        strip.refresh();
        QVERIFY(!strip.wasHidden());
    }
};

TOVI_TEST_MAIN(TestStyledWidgets)
#include "tst_styledwidgets.moc"
