#include "TestSupport.h"

#include "platform/CompositingManager.h"
#include "widgets/DropMenu.h"
#include "widgets/UiMetrics.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGraphicsEffect>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>

// Popups and balloons on a desktop without a compositing manager (bare Xvfb) and after one
// starts (xcompmgr): what the screen shows around and inside them, with the program's style
// sheet.

using tovi::test::waitFor;

namespace {

QColor onScreen(const QPoint& global)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixelColor(0, 0);
}

bool near(const QColor& a, const QColor& b, int tolerance = 24)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

// A plain window behind the popups: what a margin must let through.
class Backdrop : public QWidget
{
public:
    Backdrop()
    {
        setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnBottomHint);
        // Its own sheet: the program's gives every widget a transparent background.
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("background-color: rgb(40, 160, 90);"));
        setGeometry(0, 0, 800, 600);
    }
};

} // namespace

class TestPopupTranslucency : public QObject
{
    Q_OBJECT
private:
    tovi::test::ProgramLook* m_look = nullptr;
    Backdrop* m_backdrop = nullptr;
    QProcess m_compositor;

    DropMenu* companyMenu(QWidget* anchor)
    {
        auto* first = new QPushButton(QStringLiteral("Tovi Demo"));
        auto* second = new QPushButton(QStringLiteral("Acme Studio"));
        DropMenu* menu = createDropMenuWidget(QStringLiteral("companiesDropDown"), anchor, {first, second});
        menu->setAnchor(QPoint(200, 400));
        return menu;
    }

private slots:
    void initTestCase()
    {
        m_look = new tovi::test::ProgramLook;
        m_backdrop = new Backdrop;
        m_backdrop->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_backdrop));
        QVERIFY(!compositingManagerRunning());
    }

    void cleanupTestCase()
    {
        if (m_compositor.state() != QProcess::NotRunning) {
            m_compositor.terminate();
            m_compositor.waitForFinished(3000);
        }
        delete m_backdrop;
        delete m_look;
    }

    // Without a compositor the company picker is opaque, without its shadow and shaped to its
    // panel: the margin shows the window behind, not black. Once a compositor runs, the next
    // showing is translucent with its shadow again.
    void theCompanyPickerFollowsTheCompositor()
    {
        QWidget anchor;
        DropMenu* menu = companyMenu(&anchor);
        QVERIFY2(near(onScreen(QPoint(150, 390)), QColor(40, 160, 90)), qPrintable(onScreen(QPoint(150, 390)).name()));
        menu->show();
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QVERIFY(!menu->testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(menu->graphicsEffect() && !menu->graphicsEffect()->isEnabled());
        QVERIFY(!menu->mask().isEmpty());
        const QPoint margin = menu->geometry().bottomLeft() + QPoint(3, -3);
        QVERIFY2(waitFor([&] { return near(onScreen(margin), QColor(40, 160, 90)); }, 3000), qPrintable(QStringLiteral("%1 at %2,%3 menu %4,%5 %6x%7 mask %8,%9 %10x%11").arg(onScreen(margin).name()).arg(margin.x()).arg(margin.y()).arg(menu->x()).arg(menu->y()).arg(menu->width()).arg(menu->height()).arg(menu->mask().boundingRect().x()).arg(menu->mask().boundingRect().y()).arg(menu->mask().boundingRect().width()).arg(menu->mask().boundingRect().height())));
        const QPoint inside = menu->mask().boundingRect().center() + menu->geometry().topLeft();
        QVERIFY(!near(onScreen(inside), Qt::black, 40));
        QVERIFY(!tovi::test::savePicture(menu, QStringLiteral("popup_company_opaque")).isNull());
        menu->hide();

        m_compositor.start(QStringLiteral("xcompmgr"), QStringList());
        if (!m_compositor.waitForStarted(3000))
            QSKIP("xcompmgr is missing (scripts/deps.sh)");
        QVERIFY(waitFor([] { return compositingManagerRunning(); }, 5000));
        menu->show();
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QVERIFY(menu->testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(menu->graphicsEffect()->isEnabled());
        QVERIFY(menu->mask().isEmpty());
        menu->hide();
        m_compositor.terminate();
        QVERIFY(m_compositor.waitForFinished(3000));
        QVERIFY(waitFor([] { return !compositingManagerRunning(); }, 5000));
        menu->show();
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QVERIFY(!menu->testAttribute(Qt::WA_TranslucentBackground));
        menu->hide();
    }

    // The tray's balloon paints its own background under the program's style sheet.
    void theTrayBalloonIsPainted()
    {
        QPixmap icon(16, 16);
        icon.fill(Qt::red);
        QSystemTrayIcon tray(icon);
        tray.show();
        QVERIFY(waitFor([&] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 5000));
        tray.showMessage(QStringLiteral("Minimized to tray"), QStringLiteral("Tovi is still running in system tray."),
                         QSystemTrayIcon::Information, 10000);
        QWidget* balloon = nullptr;
        QVERIFY(waitFor([&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (QByteArray(widget->metaObject()->className()) == "QBalloonTip" && widget->isVisible())
                    balloon = widget;
            }
            return balloon != nullptr;
        }));
        QCOMPARE(balloon->palette().color(QPalette::Window).alpha(), 255);
        const QImage picture = tovi::test::savePicture(balloon, QStringLiteral("popup_tray_balloon"));
        QVERIFY(!picture.isNull());
        const QColor paper = picture.pixelColor(picture.width() / 2, picture.height() - 6);
        QVERIFY2(near(paper, QColor(0xff, 0xff, 0xdc)), qPrintable(paper.name()));
        tray.hide();
    }

    // A list popup of a combo box has no black bands above and below its rows.
    void aComboPopupHasNoBlackBands()
    {
        QWidget window;
        window.setGeometry(300, 100, 300, 300);
        auto* box = new QComboBox(&window);
        box->addItems({QStringLiteral("20"), QStringLiteral("50"), QStringLiteral("100")});
        box->setGeometry(20, 20, 100, 30);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        box->showPopup();
        QWidget* popup = box->view()->window();
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        QTest::qWait(200);
        const QRect shown = popup->geometry();
        for (const QPoint& at : {QPoint(shown.center().x(), shown.top() + 1), QPoint(shown.center().x(), shown.bottom() - 1)})
            QVERIFY2(!near(onScreen(at), Qt::black, 30), qPrintable(onScreen(at).name()));
        box->hidePopup();
    }
};

TOVI_TEST_MAIN(TestPopupTranslucency)
#include "tst_popuptranslucency.moc"
