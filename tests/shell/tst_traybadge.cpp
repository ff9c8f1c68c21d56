#include "TestSupport.h"

#include "core/Globals.h"
#include "shell/TrayBadge.h"
#include "shell/TrayController.h"

#include <QPainter>
#include <QSystemTrayIcon>
#include <QWidget>
#include <QWindow>

using tovi::test::waitFor;

namespace {

const QIcon& appIcon()
{
    static const QIcon icon(QStringLiteral(":/assets/images/logo/new_logo_outlined_128x128.png"));
    return icon;
}

const QIcon& trackingIcon()
{
    static const QIcon icon(QStringLiteral(":/assets/images/logo/tracking_On_128x128.png"));
    return icon;
}

bool isBadgeRed(QRgb pixel)
{
    const QColor c(pixel);
    return qAbs(c.red() - 0xc4) < 24 && qAbs(c.green() - 0x45) < 24 && qAbs(c.blue() - 0x12) < 24;
}

bool isWhite(QRgb pixel)
{
    const QColor c(pixel);
    return c.red() > 225 && c.green() > 225 && c.blue() > 225 && c.alpha() > 200;
}

// The height in pixels of the digits: white pixels inside the disc where the plain icon has none.
int digitHeight(const QImage& image, const QImage& plain, const QRect& area)
{
    int top = -1, bottom = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (isWhite(image.pixel(x, y)) && !isWhite(plain.pixel(x, y))) {
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
        }
    }
    return top < 0 ? 0 : bottom - top + 1;
}

} // namespace

// The unread badge of the tray and of the window icon, and the controller that decides which
// picture shows: pixels probed in the pictures as drawn.
class TestTrayBadge : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(!appIcon().isNull()); }

    void countText_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("one") << 1 << "1";
        QTest::newRow("two failed hotkeys") << 2 << "2";
        QTest::newRow("99") << 99 << "99";
        QTest::newRow("100 capped") << 100 << "99";
        QTest::newRow("thousands capped") << 4321 << "99";
    }
    void countText()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        QCOMPARE(TrayBadge::countText(count), text);
    }

    // The badge sits in the top-left 60 %, red inside, white digits; the rest is the icon.
    void trayBadgeProbes()
    {
        const QImage plain = TrayBadge::plainPixmap(appIcon()).toImage();
        const QImage badged = TrayBadge::trayPixmap(appIcon(), 48, 2).toImage();
        QCOMPARE(badged.size(), QSize(48, 48));
        const int side = qRound(0.6 * 48);
        // A point of the disc away from the digit, and the disc's centre column near its top.
        QVERIFY(isBadgeRed(badged.pixel(side / 2, 3)));
        QVERIFY(isBadgeRed(badged.pixel(4, side / 2)));
        QVERIFY(digitHeight(badged, plain, QRect(0, 0, side, side)) > 0);
        // Outside the badge the icon is untouched.
        for (const QPoint& p : {QPoint(44, 44), QPoint(40, 30), QPoint(30, 46)})
            QCOMPARE(badged.pixel(p), plain.pixel(p));
    }

    // Two digits are drawn smaller than one, so "99" fits the disc.
    void twoDigitsSmaller()
    {
        const int side = qRound(0.6 * 48);
        const QRect badge(0, 0, side, side);
        const QImage plain = TrayBadge::plainPixmap(appIcon()).toImage();
        const int one = digitHeight(TrayBadge::trayPixmap(appIcon(), 48, 9).toImage(), plain, badge);
        const int two = digitHeight(TrayBadge::trayPixmap(appIcon(), 48, 100).toImage(), plain, badge);
        QVERIFY2(two > 0 && two < one, qPrintable(QStringLiteral("%1 vs %2").arg(two).arg(one)));
    }

    void trayIconSizes()
    {
        QCOMPARE(TrayBadge::trayIcon(appIcon(), 0).availableSizes(), (QList<QSize>{QSize(48, 48)}));
        const QList<QSize> sizes = TrayBadge::trayIcon(appIcon(), 3).availableSizes();
        for (int s : TrayBadge::kTraySizes)
            QVERIFY(sizes.contains(QSize(s, s)));
    }

    // The window icon's badge: bottom-left, 45 % of 96 px.
    void dockBadge()
    {
        const QImage dock = TrayBadge::dockPixmap(appIcon(), 5).toImage();
        QCOMPARE(dock.size(), QSize(96, 96));
        const int side = qRound(0.45 * 96);
        QVERIFY(isBadgeRed(dock.pixel(4 + side / 2, 95 - side + 3)));
        const QImage plain = appIcon().pixmap(96, 96).toImage();
        QVERIFY(digitHeight(dock, plain, QRect(4, 95 - side, side, side)) > 0);
        QCOMPARE(dock.pixel(90, 5), plain.pixel(90, 5));
    }

    // What the controller shows for each state: badge with the phase on, the plain picture with
    // it off (the window keeps its badge), the window icon reset at 0, the tracking picture.
    void controllerStates()
    {
        QWidget window;
        TrayController tray(&window, appIcon(), trackingIcon());
        const auto trayImage = [&tray] { return tray.icon()->icon().pixmap(48, 48).toImage(); };
        const auto windowImage = [&tray] { return tray.windowIcon().pixmap(96, 96).toImage(); };
        const int side = qRound(0.6 * 48);
        const int dockSide = qRound(0.45 * 96);

        tray.setBlinkPhase(true);
        tray.redraw(false, 2);
        QVERIFY(tray.icon()->icon().availableSizes().size() > 1);
        QVERIFY(isBadgeRed(windowImage().pixel(4 + dockSide / 2, 95 - dockSide + 3)));

        tray.setBlinkPhase(false);
        tray.redraw(false, 2);
        QCOMPARE(tray.icon()->icon().availableSizes(), (QList<QSize>{QSize(48, 48)}));
        QVERIFY(!isBadgeRed(trayImage().pixel(side / 2, 3)));
        QVERIFY(isBadgeRed(windowImage().pixel(4 + dockSide / 2, 95 - dockSide + 3)));

        tray.setBlinkPhase(true);
        tray.redraw(false, 0);
        QCOMPARE(tray.icon()->icon().availableSizes(), (QList<QSize>{QSize(48, 48)}));
        QVERIFY(!isBadgeRed(windowImage().pixel(4 + dockSide / 2, 95 - dockSide + 3)));

        const QImage idle = trayImage();
        tray.redraw(true, 0);
        QVERIFY(trayImage() != idle);
        QCOMPARE(trayImage(), TrayBadge::plainPixmap(trackingIcon()).toImage());

        // The same state again draws nothing new.
        const int drawn = tray.trayPicturesDrawn();
        tray.redraw(true, 0);
        tray.redraw(true, 0);
        QCOMPARE(tray.trayPicturesDrawn(), drawn);
    }

    // A new native window (the window's flags change at sign-in and sign-out) gets the badge again.
    void badgeOnNewNativeWindow()
    {
        QWidget window;
        window.show();
        TrayController tray(&window, appIcon(), trackingIcon());
        const int dockSide = qRound(0.45 * 96);
        const auto badged = [&window, dockSide] {
            return window.windowHandle()
                && isBadgeRed(window.windowHandle()->icon().pixmap(96, 96).toImage().pixel(4 + dockSide / 2, 95 - dockSide + 3));
        };
        tray.setBlinkPhase(true);
        tray.redraw(false, 2);
        QVERIFY(badged());
        window.setWindowFlags(window.windowFlags() | Qt::WindowStaysOnTopHint);
        window.show();
        QVERIFY(waitFor(badged));
    }

    // A changed count blinks every 500 ms for 5 s, then the badge stays on; the same count again
    // does not blink.
    void blink()
    {
        QWidget window;
        TrayController tray(&window, appIcon(), trackingIcon());
        tray.setBlinkPhase(true);
        int redraws = 0;
        QList<bool> phases;
        connect(&tray, &TrayController::redrawRequested, &tray, [&] {
            ++redraws;
            phases << tray.blinkPhase();
        });
        tray.setNotificationCount(3);
        QVERIFY(!tray.blinkPhase());
        // The stop comes 5 s after the start: the phase is on for good then.
        QVERIFY(waitFor([&] { return redraws >= 9 && tray.blinkPhase(); }, 8000));
        QTest::qWait(1200);
        QVERIFY(tray.blinkPhase());
        QVERIFY2(redraws >= 10 && redraws <= 12, qPrintable(QString::number(redraws)));
        QVERIFY(phases.contains(false));
        QVERIFY(phases.last());
        const int settled = redraws;
        // The same count again does not blink.
        tray.setNotificationCount(3);
        QTest::qWait(700);
        QCOMPARE(redraws, settled);
    }

    // The badges as a user sees them, at each tray size and on the window icon.
    void picture()
    {
        const QList<int> counts{1, 2, 9, 42, 100};
        QImage sheet(20 + 60 * counts.size() + 110, 20 + 60 * 8, QImage::Format_ARGB32);
        sheet.fill(QColor(0xee, 0xee, 0xee));
        QPainter painter(&sheet);
        int column = 0;
        for (int count : counts) {
            int row = 0;
            for (int size : TrayBadge::kTraySizes) {
                painter.drawPixmap(10 + column * 60, 10 + row * 60, TrayBadge::trayPixmap(appIcon(), size, count));
                ++row;
            }
            ++column;
        }
        painter.drawPixmap(10 + column * 60, 10, TrayBadge::dockPixmap(appIcon(), 2));
        painter.drawPixmap(10 + column * 60, 120, TrayBadge::dockPixmap(appIcon(), 100));
        painter.drawPixmap(10 + column * 60, 230, TrayBadge::plainPixmap(trackingIcon()));
        painter.end();
        QVERIFY(sheet.save(QStringLiteral(TOVI_BINARY_DIR "/shell-tray-badges.png")));

        // What the sheet shows: at each size the red badge in the top-left corner with white
        // digits inside it, within its circle; on the window icon the same in the bottom-left.
        // Empty when it holds, else what is wrong.
        const auto badgeProblem = [](const QImage& image, const QRectF& badge) -> QString {
            const QPointF centre = badge.center();
            const double rx = badge.width() / 2;
            const double ry = badge.height() / 2;
            int inside = 0;
            int red = 0;
            int white = 0;
            QRect digits;
            for (int y = int(badge.top()); y <= int(badge.bottom()); ++y) {
                for (int x = int(badge.left()); x <= int(badge.right()); ++x) {
                    const double dx = (x + 0.5 - centre.x()) / rx;
                    const double dy = (y + 0.5 - centre.y()) / ry;
                    const double d = dx * dx + dy * dy;
                    const QColor c = image.pixelColor(x, y);
                    const bool isWhite = c.alpha() > 200 && c.red() > 190 && c.green() > 190 && c.blue() > 190;
                    if (d <= 0.7) {
                        ++inside;
                        if (qAbs(c.red() - 0xc4) < 45 && qAbs(c.green() - 0x45) < 45 && qAbs(c.blue() - 0x12) < 45)
                            ++red;
                        if (isWhite) {
                            ++white;
                            digits |= QRect(x, y, 1, 1);
                        }
                    }
                }
            }
            if (red < inside / 4)
                return QStringLiteral("no red badge (%1 of %2 pixels)").arg(red).arg(inside);
            if (white == 0)
                return QStringLiteral("no white digits");
            if (digits.width() > badge.width() || digits.height() > badge.height())
                return QStringLiteral("digits %1x%2 larger than the badge").arg(digits.width()).arg(digits.height());
            return QString();
        };
        for (int count : counts) {
            for (int size : TrayBadge::kTraySizes) {
                const QImage image = TrayBadge::trayPixmap(appIcon(), size, count).toImage();
                const QRectF badge(0.5, 0.5, qRound(0.6 * image.width()), qRound(0.6 * image.height()));
                const QString problem = badgeProblem(image, badge);
                QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("tray %1 px, count %2: %3").arg(size).arg(count).arg(problem)));
            }
            const QImage dock = TrayBadge::dockPixmap(appIcon(), count).toImage();
            const int side = qRound(0.45 * 96);
            const QString problem = badgeProblem(dock, QRectF(4.5, 95 - side, side, side));
            QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("window icon, count %1: %2").arg(count).arg(problem)));
        }
    }
};

TOVI_TEST_MAIN(TestTrayBadge)
#include "tst_traybadge.moc"
