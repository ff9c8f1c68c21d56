#include "TestSupport.h"

#include "widgets/DropMenu.h"
#include "widgets/UiMetrics.h"

#include <QCheckBox>
#include <QCursor>
#include <QLayout>
#include <QPointer>
#include <QPushButton>

namespace {

// Any mouse move in the application runs the menu's close check.
void moveMouseTo(QWidget* somewhere, const QPoint& globalPos)
{
    QCursor::setPos(globalPos);
    QMouseEvent event(QEvent::MouseMove, QPointF(1, 1), QPointF(globalPos), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(somewhere, &event);
}

} // namespace

class DropMenuTest : public QObject
{
    Q_OBJECT
private slots:
    void checkBoxTextFillsMenu()
    {
        QWidget anchor;
        auto* wide = new QPushButton(QStringLiteral("Wide"));
        wide->setFixedWidth(200);
        auto* check = new QCheckBox(QStringLiteral("A"));
        DropMenu* menu = createDropMenuWidget(QStringLiteral("companyMenu"), &anchor,
                                              {wide, check});
        QVERIFY(menu->width() >= 200);
        QVERIFY(check->text().startsWith(QLatin1Char('A')));
        QVERIFY(check->text().size() > 1);
        QVERIFY(check->fontMetrics().horizontalAdvance(check->text())
                >= 200 - UiMetrics::size(50));
        QCOMPARE(check->parentWidget()->objectName(), QStringLiteral("companyMenu"));
    }

    void anchorKeepsTopRightWhenGrowing()
    {
        QWidget anchor;
        auto* first = new QPushButton(QStringLiteral("One"));
        DropMenu* menu = createDropMenuWidget(QStringLiteral("menu"), &anchor, {first});
        const QSize size = menu->size();
        menu->setAnchor(QPoint(300, 500));
        QCOMPARE(menu->anchorPoint(), QPoint(300 + size.width(), 500 - size.height()));
        menu->show();
        QCOMPARE(menu->geometry().topRight(), menu->anchorPoint());
        QCOMPARE(menu->geometry().left(), 301);
        QCOMPARE(menu->geometry().bottom(), 499);

        auto* second = new QPushButton(QStringLiteral("A much longer second entry"));
        first->parentWidget()->layout()->addWidget(second);
        QVERIFY(tovi::test::waitFor([&] { return menu->height() > size.height(); }, 2000));
        QCOMPARE(menu->geometry().topRight(), menu->anchorPoint());
        menu->close();
    }

    void closesWhenPointerLeavesMenuAndAnchor()
    {
        QWidget anchor;
        anchor.setGeometry(50, 50, 100, 40);
        anchor.show();
        QPointer<DropMenu> menu = createDropMenuWidget(
            QStringLiteral("menu"), &anchor, {new QPushButton(QStringLiteral("Entry"))});
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->setPosition(QPoint(600, 100));
        menu->show();
        const QRect area = menu->geometry();

        moveMouseTo(&anchor, area.center());
        QVERIFY(menu && menu->isVisible());
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(area.center()),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&anchor, &press);
        QVERIFY(menu && menu->isVisible());
        moveMouseTo(&anchor, QPoint(60, 60));
        QVERIFY(menu && menu->isVisible());

        moveMouseTo(&anchor, QPoint(400, 400));
        QVERIFY(tovi::test::waitFor([&] { return menu.isNull(); }, 2000));
    }
};

TOVI_TEST_MAIN(DropMenuTest)
#include "tst_dropmenu.moc"
