#include "TestSupport.h"

#include "core/ScreenUtils.h"
#include "widgets/ComboBox.h"
#include "widgets/ComboBoxIcon.h"
#include "widgets/ComboBoxWatchersModel.h"
#include "widgets/CustomQListView.h"
#include "widgets/DropCustom.h"
#include "widgets/DropDown.h"
#include "widgets/DropDownIcon.h"
#include "widgets/DropMic.h"
#include "widgets/DropProperty.h"
#include "widgets/DropWatchers.h"
#include "widgets/UiMetrics.h"

#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStringListModel>

namespace {

QStringList numbered(int count)
{
    QStringList items;
    for (int i = 0; i < count; ++i)
        items << QStringLiteral("Row %1").arg(i);
    return items;
}

QStringList priorityPaths()
{
    QStringList paths;
    for (int p = 1; p <= 8; ++p)
        paths << QStringLiteral(":/assets/images/priorities/%1.svg").arg(p);
    return paths;
}

} // namespace

class DropPopups : public QObject
{
    Q_OBJECT
private slots:
    void heightFollowsRows_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("shownRows");
        QTest::newRow("empty") << 0 << 0;
        QTest::newRow("three") << 3 << 3;
        QTest::newRow("twenty scroll") << 20 << 16;
    }

    void heightFollowsRows()
    {
        QFETCH(int, rows);
        QFETCH(int, shownRows);
        DropCustom drop;
        auto* model = new QStringListModel(numbered(rows), &drop);
        drop.setModel(model);
        drop.setItemHeight(30);
        const QMargins view = drop.view()->contentsMargins();
        const int expected = view.top() + view.bottom() + UiMetrics::size(5) + 2
            + shownRows * 30 - 1;
        QCOMPARE(drop.dropHeight(), expected);

        drop.showDrop(QPoint(100, 400), 250, true);
        QCOMPARE(drop.size(), QSize(250, expected));
        QCOMPARE(drop.pos(), QPoint(100, 400 - expected));
        drop.close();
    }

    void customChoice()
    {
        DropCustom drop;
        auto* model = new QStringListModel(numbered(4), &drop);
        drop.setModel(model);
        drop.setCurrentIndex(2);
        QCOMPARE(drop.view()->currentIndex().row(), 2);
        QSignalSpy indexSpy(&drop, &DropCustom::currentIndexChanged);
        QSignalSpy textSpy(&drop, &DropCustom::currentTextChanged);

        drop.showDrop(QPoint(0, 0), 200);
        emit drop.view()->clicked(model->index(2, 0));
        QVERIFY(!drop.isVisible());
        QCOMPARE(indexSpy.count(), 0);

        drop.showDrop(QPoint(0, 0), 200);
        emit drop.view()->clicked(model->index(1, 0));
        QVERIFY(!drop.isVisible());
        QCOMPARE(indexSpy.count(), 1);
        QCOMPARE(indexSpy.at(0).at(0).toInt(), 1);
        QCOMPARE(textSpy.at(0).at(0).toString(), QStringLiteral("Row 1"));
        QCOMPARE(drop.currentIndex(), 1);
    }

    void watchersOneToggleAtATime()
    {
        DropWatchers drop;
        auto* model = new ComboBoxWatchersModel(&drop);
        model->setUsers({0, 12, 13});
        drop.setModel(model);
        QSignalSpy added(model, &ComboBoxWatchersModel::usersAdd);
        QSignalSpy removed(model, &ComboBoxWatchersModel::usersDel);
        QSignalSpy chosen(&drop, &DropWatchers::currentIndexChanged);

        emit drop.view()->clicked(model->index(0, 0));
        QVERIFY(!drop.isBusy());
        emit drop.view()->clicked(model->index(1, 0));
        QCOMPARE(added.count(), 1);
        QCOMPARE(added.at(0).at(0).toInt(), 12);
        QVERIFY(drop.isBusy());
        emit drop.view()->clicked(model->index(2, 0));
        QCOMPARE(added.count(), 1);

        drop.setExcludeUsers({12});
        QVERIFY(!drop.isBusy());
        QCOMPARE(model->excludeUsers(), QList<int>{12});
        emit drop.view()->clicked(model->index(1, 0));
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.at(0).at(0).toInt(), 12);
        QCOMPARE(chosen.count(), 0);
    }

    void watchersCloseWhenHidden()
    {
        QPointer<DropWatchers> drop = new DropWatchers;
        drop->setAttribute(Qt::WA_DeleteOnClose);
        drop->showDrop(QPoint(0, 0), 200);
        drop->hide();
        QVERIFY(tovi::test::waitFor([&] { return drop.isNull(); }, 2000));
    }

    void propertyAltKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("row");
        QTest::newRow("alt+3") << int(Qt::Key_3) << int(Qt::AltModifier) << 5;
        QTest::newRow("alt+8") << int(Qt::Key_8) << int(Qt::AltModifier) << 0;
        QTest::newRow("alt+1") << int(Qt::Key_1) << int(Qt::AltModifier) << 7;
        QTest::newRow("ctrl+1") << int(Qt::Key_1) << int(Qt::ControlModifier) << 7;
        QTest::newRow("ctrl+6") << int(Qt::Key_6) << int(Qt::ControlModifier) << 2;
        QTest::newRow("ctrl+alt+1") << int(Qt::Key_1) << int(Qt::ControlModifier | Qt::AltModifier) << -1;
        QTest::newRow("plain 3") << int(Qt::Key_3) << int(Qt::NoModifier) << -1;
        QTest::newRow("alt+9") << int(Qt::Key_9) << int(Qt::AltModifier) << -1;
        QTest::newRow("escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << -1;
    }

    void propertyAltKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, row);
        DropProperty drop;
        auto* model = new QStringListModel(numbered(8), &drop);
        drop.setModel(model);
        QSignalSpy chosen(&drop, &DropProperty::currentIndexChanged);
        drop.showDrop(QPoint(0, 0), 200);
        QTest::keyClick(&drop, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        if (row < 0) {
            QCOMPARE(chosen.count(), 0);
            QVERIFY(drop.isVisible());
        } else {
            QCOMPARE(chosen.count(), 1);
            QCOMPARE(chosen.at(0).at(0).toInt(), row);
            QCOMPARE(drop.currentIndex(), row);
            QVERIFY(!drop.isVisible());
        }
        drop.close();
    }

    void dropDownIconReportsEveryChoice()
    {
        DropDownIcon drop;
        drop.setItems(numbered(3));
        drop.setItemHeight(20);
        const int height = drop.dropHeight();
        const QMargins view = drop.view()->contentsMargins();
        QCOMPARE(height, view.top() + view.bottom() + 2 + 3 * 20);
        drop.setCurrentIndex(1);
        QSignalSpy chosen(&drop, &DropDownIcon::currentIndexChanged);
        for (int i = 0; i < 2; ++i) {
            drop.showDrop(QPoint(0, 0), 100);
            emit drop.view()->clicked(drop.view()->currentIndex());
            QVERIFY(!drop.isVisible());
        }
        QCOMPARE(chosen.count(), 2);
        QCOMPARE(chosen.at(1).at(0).toInt(), 1);
    }

    // With the program's style sheet (a bordered, padded frame) a popup of up to 16 rows shows
    // every row whole and no scroll bar; more rows scroll.
    void iconPopupShowsItsRowsWhole_data()
    {
        QTest::addColumn<int>("rows");
        for (int rows : {1, 4, 16, 20})
            QTest::newRow(qPrintable(QStringLiteral("%1 rows").arg(rows))) << rows;
    }

    void iconPopupShowsItsRowsWhole()
    {
        QFETCH(int, rows);
        tovi::test::ProgramLook look;
        DropDownIcon drop;
        drop.setItems(numbered(rows));
        drop.setItemHeight(UiMetrics::size(30));
        drop.showDrop(QPoint(0, 0), 90);
        QVERIFY(QTest::qWaitForWindowExposed(&drop));
        QListView* view = drop.view();
        const int lastShown = qMin(rows, 16) - 1;
        QVERIFY(view->viewport()->rect().contains(view->visualRect(view->model()->index(lastShown, 0))));
        QCOMPARE(view->verticalScrollBar()->isVisible(), rows > 16);
        drop.close();
    }

    void dropDownOpensWithoutCurrentRow()
    {
        DropDown drop;
        drop.setItems(numbered(20));
        drop.setItemHeight(10);
        const QMargins view = drop.view()->contentsMargins();
        QCOMPARE(drop.dropHeight(), view.top() + view.bottom() + 2 + 16 * 10);
        drop.view()->setCurrentIndex(drop.view()->model()->index(3, 0));
        drop.showDrop(QPoint(10, 20), 120);
        QVERIFY(!drop.view()->currentIndex().isValid());
        QCOMPARE(drop.geometry(), QRect(10, 20, 120, drop.dropHeight()));

        QSignalSpy indexSpy(&drop, &DropDown::currentIndexChanged);
        QSignalSpy textSpy(&drop, &DropDown::currentTextChanged);
        drop.view()->setCurrentIndex(drop.view()->model()->index(3, 0));
        emit drop.view()->clicked(drop.view()->currentIndex());
        QVERIFY(!drop.isVisible());
        QCOMPARE(indexSpy.at(0).at(0).toInt(), 3);
        QCOMPARE(textSpy.at(0).at(0).toString(), QStringLiteral("Row 3"));

        // A caller's model replaces the popup's own one.
        QStringListModel own(numbered(2));
        drop.setModel(&own);
        QCOMPARE(drop.view()->model(), &own);
    }

    void micListStaysOnScreen_data()
    {
        QTest::addColumn<QPoint>("globalPos");
        QTest::addColumn<int>("left");
        QTest::addColumn<bool>("onBottom");
        // Screen 0,0 1000x800; the list is 200 wide.
        QTest::newRow("inside") << QPoint(100, 100) << 100 << false;
        QTest::newRow("below bottom") << QPoint(100, 780) << 100 << true;
        QTest::newRow("across right") << QPoint(900, 100) << 800 << false;
        QTest::newRow("bottom right") << QPoint(950, 790) << 800 << true;
    }

    void micListStaysOnScreen()
    {
        QFETCH(QPoint, globalPos);
        QFETCH(int, left);
        QFETCH(bool, onBottom);
        DropMic drop;
        drop.setItems(numbered(3));
        drop.setItemHeight(20);
        const QMargins view = drop.view()->contentsMargins();
        // h = the margins plus the last row's bottom (59); the list is h + 1 high.
        const int height = view.top() + view.bottom() + 2 + 59 + 1;
        const QRect placed = drop.placement(globalPos, 200, QRect(0, 0, 1000, 800));
        QCOMPARE(placed.size(), QSize(200, height));
        QCOMPARE(placed.left(), left);
        QCOMPARE(placed.top(), onBottom ? 800 - height : globalPos.y());
    }

    void micListIsChildAndReportsChoice()
    {
        // Start-up fills the screen cache that the placement reads.
        ScreenUtils::updateScreensCache();
        QWidget toolbar;
        toolbar.setGeometry(100, 100, 400, 300);
        auto* drop = new DropMic(&toolbar);
        toolbar.show();
        drop->setItems(numbered(3));
        drop->setCurrentIndex(2);
        QCOMPARE(drop->currentIndex(), 2);
        drop->showDrop(toolbar.mapToGlobal(QPoint(10, 10)), 150, &toolbar);
        QVERIFY(!drop->isWindow());
        QVERIFY(drop->isVisible());
        QCOMPARE(drop->pos(), QPoint(10, 10));
        QSignalSpy chosen(drop, &DropMic::currentIndexChanged);
        emit drop->view()->clicked(drop->view()->currentIndex());
        QVERIFY(!drop->isVisible());
        QCOMPARE(chosen.at(0).at(0).toInt(), 2);
    }

    void textComboBox()
    {
        ComboBox box;
        QSignalSpy changed(&box, &ComboBox::currentIndexChanged);
        QSignalSpy activated(&box, &ComboBox::activated);
        box.setItems({QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")});
        QCOMPARE(box.currentText(), QStringLiteral("alpha"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toInt(), 0);

        QListView* view = box.drop()->view();
        view->setCurrentIndex(view->model()->index(0, 0));
        emit view->clicked(view->currentIndex());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(activated.count(), 0);
        view->setCurrentIndex(view->model()->index(2, 0));
        emit view->clicked(view->currentIndex());
        QCOMPARE(box.currentText(), QStringLiteral("gamma"));
        QCOMPARE(activated.count(), 1);
        QCOMPARE(activated.at(0).at(0).toInt(), 2);
        box.setCurrentIndex(1);
        QCOMPARE(activated.count(), 1);
        QCOMPARE(changed.count(), 3);
    }

    void iconComboShowsPriorities()
    {
        ComboBoxIcon box;
        QSignalSpy changed(&box, &ComboBoxIcon::currentIndexChanged);
        QSignalSpy activated(&box, &ComboBoxIcon::activated);
        box.setItems(priorityPaths());
        QCOMPARE(box.currentIndex(), 4);
        QCOMPARE(box.currentText(), QString());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(box.drop()->view()->model()->rowCount(), 8);

        box.setCurrentIndex(2);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(activated.count(), 0);

        // A choice in the list: a different row activates, the current row is ignored.
        box.drop()->view()->setCurrentIndex(box.drop()->view()->model()->index(6, 0));
        emit box.drop()->view()->clicked(box.drop()->view()->currentIndex());
        QCOMPARE(box.currentIndex(), 6);
        QCOMPARE(activated.count(), 1);
        QCOMPARE(activated.at(0).at(0).toInt(), 6);
        emit box.drop()->view()->clicked(box.drop()->view()->currentIndex());
        QCOMPARE(changed.count(), 3);
        QCOMPARE(activated.count(), 1);

        box.selectRow(1);
        QCOMPARE(box.drop()->view()->currentIndex().row(), 1);
        QCOMPARE(box.currentIndex(), 6);
    }

    void textComboIndexOutsideAndClear()
    {
        ComboBoxIcon box;
        QSignalSpy changed(&box, &ComboBoxIcon::currentIndexChanged);
        box.setTextItems({QStringLiteral("a"), QStringLiteral("bbb"), QStringLiteral("c")});
        QCOMPARE(box.currentText(), QStringLiteral("a"));
        box.setCurrentIndex(5);
        QCOMPARE(box.currentIndex(), 5);
        QCOMPARE(box.currentText(), QString());
        changed.clear();
        box.clear();
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(0).at(0).toInt(), 0);
        QCOMPARE(changed.at(1).at(0).toInt(), -1);
    }

    void pressInsideReleaseOutsideDoesNotOpen()
    {
        ComboBoxIcon box;
        box.resize(100, 30);
        box.setTextItems({QStringLiteral("a")});
        box.show();
        QSignalSpy clicked(&box, &ComboBoxIcon::clicked);
        QTest::mousePress(&box, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseRelease(&box, Qt::LeftButton, {}, QPoint(150, 10));
        QCOMPARE(clicked.count(), 0);
        QVERIFY(!box.drop()->isVisible());
        QTest::mousePress(&box, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseRelease(&box, Qt::LeftButton, {}, QPoint(20, 10));
        QCOMPARE(clicked.count(), 1);
        QVERIFY(box.drop()->isVisible());
        QCOMPARE(box.drop()->width(), 100);
        QCOMPARE(box.drop()->pos(), box.mapToGlobal(QPoint(0, 29 + UiMetrics::size(1))));
        box.drop()->close();
    }
};

TOVI_TEST_MAIN(DropPopups)
#include "tst_droppopups.moc"
