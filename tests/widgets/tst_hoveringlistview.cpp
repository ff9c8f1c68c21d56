#include "TestSupport.h"

#include "widgets/HoveringListView.h"
#include "widgets/HoveringListViewDelegate.h"
#include "widgets/SmoothScrollBar.h"
#include "widgets/UiMetrics.h"

#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyleOptionSlider>
#include <QTimer>

namespace {

constexpr int kCursorRole = Qt::UserRole + 1;

// Counts the reads of the cursor role, to tell when the view asks for a row's cursor again.
class CountingModel : public QStandardItemModel
{
public:
    using QStandardItemModel::QStandardItemModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == kCursorRole)
            ++cursorReads;
        return QStandardItemModel::data(index, role);
    }

    mutable int cursorReads = 0;
};

// Rows "Row n"; row n's cursor comes from `cursors` (an empty variant leaves the role unset).
void fill(QStandardItemModel& model, int rows, const QList<QVariant>& cursors = {})
{
    model.clear();
    for (int i = 0; i < rows; ++i) {
        auto* item = new QStandardItem(QStringLiteral("Row %1").arg(i));
        if (i < cursors.size() && cursors.at(i).isValid())
            item->setData(cursors.at(i), kCursorRole);
        model.appendRow(item);
    }
}

// A shown list of 50 px rows, 300 x 260, so five rows fit.
struct Fixture {
    HoveringListView view;
    CountingModel model;
    HoveringListViewDelegate delegate;

    explicit Fixture(int rows, const QList<QVariant>& cursors = {})
    {
        fill(model, rows, cursors);
        view.setModel(&model);
        view.setItemDelegate(&delegate);
        view.resize(300, 260);
    }
    ~Fixture() { view.setItemDelegate(nullptr); }

    bool showAndLayOut()
    {
        view.show();
        return QTest::qWaitForWindowExposed(&view);
    }

    QPoint centreOf(int row) const { return view.visualRect(model.index(row, 0)).center(); }

    void moveTo(const QPoint& pos)
    {
        QMouseEvent move(QEvent::MouseMove, pos, view.viewport()->mapToGlobal(pos), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &move);
    }

    Qt::CursorShape cursor() const { return view.cursor().shape(); }
};

int value(const HoveringListView& view) { return view.verticalScrollBar()->value(); }

// Where a press starts a drag of the bar's handle.
QPoint handleCentre(QScrollBar* bar)
{
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    return bar->style()
        ->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar)
        .center();
}

} // namespace

Q_DECLARE_METATYPE(Qt::CursorShape)

class TestHoveringListView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { UiMetrics::basePixelSize = 15; }

    void rowCursorFromRole_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<Qt::CursorShape>("expected");
        QTest::newRow("pointing hand") << QVariant(int(Qt::PointingHandCursor))
                                       << Qt::PointingHandCursor;
        QTest::newRow("text") << QVariant(int(Qt::IBeamCursor)) << Qt::IBeamCursor;
        QTest::newRow("empty") << QVariant() << Qt::ArrowCursor;
        QTest::newRow("bitmap shape") << QVariant(int(Qt::BitmapCursor)) << Qt::ArrowCursor;
        QTest::newRow("out of range") << QVariant(999) << Qt::ArrowCursor;
        QTest::newRow("negative") << QVariant(-3) << Qt::ArrowCursor;
    }

    void rowCursorFromRole()
    {
        QFETCH(QVariant, value);
        QFETCH(Qt::CursorShape, expected);
        Fixture f(3, {QVariant(int(Qt::WaitCursor)), value});
        f.view.setCursorRole(kCursorRole);
        f.view.onHoverChanged(true);
        QVERIFY(f.showAndLayOut());

        f.moveTo(f.centreOf(0));
        QCOMPARE(f.cursor(), Qt::WaitCursor);
        f.moveTo(f.centreOf(1));
        QCOMPARE(f.cursor(), expected);
    }

    void cursorAppliedOncePerRow()
    {
        Fixture f(3, {QVariant(int(Qt::WaitCursor)), QVariant(int(Qt::WaitCursor)),
                      QVariant(int(Qt::PointingHandCursor))});
        f.view.setCursorRole(kCursorRole);
        f.view.onHoverChanged(true);
        QVERIFY(f.showAndLayOut());

        f.moveTo(f.centreOf(1));
        QCOMPARE(f.cursor(), Qt::WaitCursor);
        f.model.cursorReads = 0;
        f.moveTo(f.centreOf(2));
        QCOMPARE(f.cursor(), Qt::PointingHandCursor);
        QCOMPARE(f.model.cursorReads, 1);

        // Within the same row the model is not asked again, and a cursor set meanwhile stays.
        f.view.setCursor(Qt::CrossCursor);
        f.moveTo(f.centreOf(2) + QPoint(20, 5));
        QCOMPARE(f.model.cursorReads, 1);
        QCOMPARE(f.cursor(), Qt::CrossCursor);

        // Below the last row: the arrow, once.
        const QPoint empty(150, f.view.visualRect(f.model.index(2, 0)).bottom() + 30);
        QVERIFY(!f.view.indexAt(empty).isValid());
        f.moveTo(empty);
        QCOMPARE(f.cursor(), Qt::ArrowCursor);
        f.view.setCursor(Qt::CrossCursor);
        f.moveTo(empty + QPoint(10, 10));
        QCOMPARE(f.cursor(), Qt::CrossCursor);

        // Coming back to the row applies its cursor again.
        f.moveTo(f.centreOf(2));
        QCOMPARE(f.cursor(), Qt::PointingHandCursor);
    }

    void cursorNeedsHoverAndRole()
    {
        Fixture f(3, {QVariant(int(Qt::WaitCursor)), QVariant(int(Qt::WaitCursor))});
        QVERIFY(f.showAndLayOut());

        // A role but no hover report from the delegate: nothing changes.
        f.view.setCursorRole(kCursorRole);
        f.moveTo(f.centreOf(0));
        QCOMPARE(f.cursor(), Qt::ArrowCursor);
        QCOMPARE(f.model.cursorReads, 0);

        // Hover but no role: nothing changes either.
        f.view.setCursorRole(-1);
        f.view.onHoverChanged(true);
        f.moveTo(f.centreOf(1));
        QCOMPARE(f.cursor(), Qt::ArrowCursor);

        // The delegate stops reporting hover over a row whose cursor was applied: the arrow.
        f.view.setCursorRole(kCursorRole);
        f.moveTo(f.centreOf(0));
        QCOMPARE(f.cursor(), Qt::WaitCursor);
        f.view.onHoverChanged(false);
        f.moveTo(f.centreOf(0) + QPoint(3, 0));
        QCOMPARE(f.cursor(), Qt::ArrowCursor);

        // Without a model moves are harmless.
        HoveringListView bare;
        bare.resize(100, 100);
        QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), QPointF(10, 10), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(bare.viewport(), &move);
        QCOMPARE(bare.cursor().shape(), Qt::ArrowCursor);
    }

    void buttonHoverOverridesRowCursor_data()
    {
        QTest::addColumn<int>("buttonHover");
        QTest::addColumn<Qt::CursorShape>("withinRow");
        QTest::newRow("none") << 0 << Qt::WaitCursor;
        QTest::newRow("clickable button") << 1 << Qt::PointingHandCursor;
        QTest::newRow("other") << 2 << Qt::ArrowCursor;
        QTest::newRow("unknown value") << 7 << Qt::ArrowCursor;
    }

    void buttonHoverOverridesRowCursor()
    {
        QFETCH(int, buttonHover);
        QFETCH(Qt::CursorShape, withinRow);
        Fixture f(3, {QVariant(int(Qt::WaitCursor)), QVariant(int(Qt::IBeamCursor))});
        f.view.setCursorRole(kCursorRole);
        f.view.onHoverChanged(true);
        QVERIFY(f.showAndLayOut());
        f.moveTo(f.centreOf(0));
        QCOMPARE(f.cursor(), Qt::WaitCursor);

        f.view.onButtonHoverChanged(buttonHover);
        f.moveTo(f.centreOf(0) + QPoint(10, 0));
        QCOMPARE(f.cursor(), withinRow);

        // Entering another row applies that row's cursor and drops the button report: a
        // further move inside the row keeps the row's cursor.
        f.moveTo(f.centreOf(1));
        QCOMPARE(f.cursor(), Qt::IBeamCursor);
        f.moveTo(f.centreOf(1) + QPoint(10, 0));
        QCOMPARE(f.cursor(), Qt::IBeamCursor);
    }

    void scrollingFlagDropsAfterEachStep()
    {
        Fixture f(40);
        QVERIFY(f.showAndLayOut());
        SmoothScrollBar* bar = f.view.smoothScrollBar();
        QVERIFY(!f.view.isScrolling());

        // Timers fire in deadline order: the second step (150 ms) comes before the first step's
        // drop (200 ms), which comes before the probe (260 ms); the second step's own drop is due
        // at 350 ms at the earliest. So the probe sees the flag the first step's timer left.
        bool probed = false;
        bool flagAtProbe = true;
        bool flagAfterSecond = false;
        bar->scroll(-10);
        QVERIFY(f.view.isScrolling());
        QTimer::singleShot(150, &f.view, [&] {
            bar->scroll(-10);
            flagAfterSecond = f.view.isScrolling();
        });
        QTimer::singleShot(260, &f.view, [&] {
            probed = true;
            flagAtProbe = f.view.isScrolling();
        });
        QVERIFY(tovi::test::waitFor([&] { return probed; }));
        QVERIFY(flagAfterSecond);
        QVERIFY(!flagAtProbe);

        // A step after the drop sets it again; it drops by itself.
        bar->scroll(-10);
        QVERIFY(f.view.isScrolling());
        QVERIFY(tovi::test::waitFor([&] { return !f.view.isScrolling(); }));
    }

    void keysScrollThroughTheBar_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("move");
        QTest::addColumn<int>("animations");
        const int line = UiMetrics::size(50);
        const int held = UiMetrics::size(50) + UiMetrics::size(100);
        const int page = UiMetrics::size(800);
        QTest::newRow("down") << QList<int>{Qt::Key_Down} << line << 1;
        QTest::newRow("up") << QList<int>{Qt::Key_Up} << -line << 1;
        QTest::newRow("down held") << QList<int>{Qt::Key_Down, Qt::Key_Down} << line + held << 2;
        QTest::newRow("up held")
            << QList<int>{Qt::Key_Up, Qt::Key_Up, Qt::Key_Up} << -line - 2 * held << 3;
        QTest::newRow("down then up") << QList<int>{Qt::Key_Down, Qt::Key_Up} << line - held << 2;
        QTest::newRow("page down") << QList<int>{Qt::Key_PageDown} << page << 1;
        QTest::newRow("page up") << QList<int>{Qt::Key_PageUp} << -page << 1;
        QTest::newRow("page keys keep the line timer")
            << QList<int>{Qt::Key_Up, Qt::Key_PageDown, Qt::Key_Down} << -line + page + held << 3;
        QTest::newRow("other keys")
            << QList<int>{Qt::Key_Left, Qt::Key_Right, Qt::Key_Home, Qt::Key_End, Qt::Key_Return,
                          Qt::Key_Space, Qt::Key_A}
            << 0 << 0;
    }

    void keysScrollThroughTheBar()
    {
        QFETCH(QList<int>, keys);
        QFETCH(int, move);
        QFETCH(int, animations);
        Fixture f(100);
        QVERIFY(f.showAndLayOut());
        f.view.setCurrentIndex(f.model.index(3, 0));
        f.view.smoothScrollBar()->setValue(2000);
        QCOMPARE(value(f.view), 2000);
        QSignalSpy spy(f.view.smoothScrollBar(), &SmoothScrollBar::scrollAnimation);
        // The repeat timer is shared by all bars: let the previous case's presses age.
        QTest::qWait(450);

        for (int key : keys)
            QTest::keyClick(&f.view, Qt::Key(key));

        QCOMPARE(value(f.view), 2000 + move);
        QCOMPARE(f.view.smoothScrollBar()->targetValue(), 2000 + move);
        QCOMPARE(spy.count(), animations);
        QCOMPARE(f.view.currentIndex().row(), 3);
    }

    void pauseReturnsToTheLineStep()
    {
        Fixture f(100);
        QVERIFY(f.showAndLayOut());
        QTest::qWait(450);
        QTest::keyClick(&f.view, Qt::Key_Down);
        QTest::qWait(450);
        QTest::keyClick(&f.view, Qt::Key_Down);
        QCOMPARE(value(f.view), 2 * UiMetrics::size(50));
    }

    void targetStaysInRange_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("toMaximum");
        QTest::newRow("page down at the end") << -10 << int(Qt::Key_PageDown) << true;
        QTest::newRow("down at the end") << -1 << int(Qt::Key_Down) << true;
        QTest::newRow("page up at the start") << 10 << int(Qt::Key_PageUp) << false;
        QTest::newRow("up at the start") << 0 << int(Qt::Key_Up) << false;
    }

    void targetStaysInRange()
    {
        QFETCH(int, start);
        QFETCH(int, key);
        QFETCH(bool, toMaximum);
        Fixture f(30);
        QVERIFY(f.showAndLayOut());
        SmoothScrollBar* bar = f.view.smoothScrollBar();
        QVERIFY(bar->maximum() > 100);
        bar->setValue(start < 0 ? bar->maximum() + start : start);

        bar->scrollKey(key);

        const int end = toMaximum ? bar->maximum() : bar->minimum();
        QCOMPARE(bar->value(), end);
        QCOMPARE(bar->targetValue(), end);
        // From a target at the end, a step back moves off the end at once.
        bar->scroll(toMaximum ? 30 : -30);
        QCOMPARE(bar->value(), toMaximum ? end - 30 : end + 30);
    }

    void wheelMovesByTheAngle()
    {
        Fixture f(100);
        QVERIFY(f.showAndLayOut());
        SmoothScrollBar* bar = f.view.smoothScrollBar();
        bar->setSingleStep(7);
        bar->setPageStep(333);
        bar->setValue(1000);
        QSignalSpy spy(bar, &SmoothScrollBar::scrollAnimation);

        const QPoint at = f.centreOf(1);
        QWheelEvent towardsUser(at, f.view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                                Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(f.view.viewport(), &towardsUser);
        QCOMPARE(bar->value(), 1120);
        QCOMPARE(bar->targetValue(), 1120);
        QCOMPARE(spy.count(), 1);
        QVERIFY(f.view.isScrolling());

        // On the bar itself the view also drops a row cursor: the rows move under the pointer.
        f.view.setCursor(Qt::PointingHandCursor);
        QWheelEvent awayFromUser(QPointF(5, 5), bar->mapToGlobal(QPoint(5, 5)), QPoint(),
                                 QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                                 Qt::NoScrollPhase, false);
        QApplication::sendEvent(bar, &awayFromUser);
        QCOMPARE(bar->value(), 880);
        QCOMPARE(f.cursor(), Qt::ArrowCursor);
        QCOMPARE(spy.count(), 2);
    }

    void targetFollowsMovesMadeElsewhere()
    {
        Fixture f(100);
        QVERIFY(f.showAndLayOut());
        SmoothScrollBar* bar = f.view.smoothScrollBar();
        QSignalSpy spy(bar, &SmoothScrollBar::scrollAnimation);

        // The view scrolls to an item on its own.
        f.view.scrollTo(f.model.index(60, 0), QAbstractItemView::PositionAtTop);
        QCOMPARE(bar->value(), 60 * 50);
        QCOMPARE(bar->targetValue(), bar->value());

        // A drag of the handle moves the list but is no programmatic scroll.
        const QPoint grab = handleCentre(bar);
        QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, grab);
        QMouseEvent drag(QEvent::MouseMove, grab + QPoint(0, 40), bar->mapToGlobal(grab + QPoint(0, 40)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &drag);
        QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, grab + QPoint(0, 40));
        QVERIFY(bar->value() > 60 * 50);
        QCOMPARE(bar->targetValue(), bar->value());
        QCOMPARE(spy.count(), 0);
        QVERIFY(!f.view.isScrolling());

        // Rows removed: the range shrinks, the value with it, and the target follows.
        f.model.removeRows(10, 90);
        QVERIFY(tovi::test::waitFor([&] { return bar->maximum() < 60 * 50; }));
        QCOMPARE(bar->targetValue(), bar->value());
        QCOMPARE(spy.count(), 0);
    }

    void scrollBarShownAndHidden()
    {
        Fixture f(20);
        SmoothScrollBar* bar = f.view.smoothScrollBar();
        QCOMPARE(f.view.verticalScrollBar(), bar);
        QVERIFY(f.view.isAncestorOf(bar));
        QSignalSpy spy(&f.view, &HoveringListView::verticalScrollBarShown);

        QVERIFY(f.showAndLayOut());
        QVERIFY(tovi::test::waitFor([&] { return spy.count() > 0; }));
        QTest::qWait(50);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(spy.at(0).at(1).toInt(), bar->width());

        // Another show event without a change says nothing.
        QShowEvent again;
        QApplication::sendEvent(bar, &again);
        QCOMPARE(spy.count(), 1);

        // Few rows: the bar goes.
        f.model.removeRows(2, 18);
        QVERIFY(tovi::test::waitFor([&] { return spy.count() > 1; }));
        QTest::qWait(50);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).toBool(), false);
        QCOMPARE(spy.at(1).at(1).toInt(), bar->width());

        // Many rows again, then the whole list hidden and shown.
        fill(f.model, 20);
        QVERIFY(tovi::test::waitFor([&] { return spy.count() > 2; }));
        QCOMPARE(spy.at(2).at(0).toBool(), true);
        f.view.hide();
        QCOMPARE(spy.count(), 4);
        QCOMPARE(spy.at(3).at(0).toBool(), false);
        f.view.show();
        QCOMPARE(spy.count(), 5);
        QCOMPARE(spy.at(4).at(0).toBool(), true);
    }

    void shortListShowsNoBar()
    {
        Fixture f(3);
        QSignalSpy spy(&f.view, &HoveringListView::verticalScrollBarShown);
        QVERIFY(f.showAndLayOut());
        QTest::qWait(50);
        QCOMPARE(spy.count(), 0);
        QVERIFY(!f.view.verticalScrollBar()->isVisible());
    }
};

TOVI_TEST_MAIN(TestHoveringListView)
#include "tst_hoveringlistview.moc"
