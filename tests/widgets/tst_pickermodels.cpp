#include "TestSupport.h"

#include "widgets/ComboBoxAssignModel.h"
#include "widgets/ComboBoxIconListViewDelegate.h"
#include "widgets/ComboBoxIconModel.h"
#include "widgets/ComboBoxPropertyDelegate.h"
#include "widgets/ComboBoxTicketProperty.h"
#include "widgets/ComboBoxWatchersModel.h"
#include "widgets/GlobalHotKey.h"
#include "widgets/PixmapUtils.h"
#include "widgets/TicketCategoryComboBoxDelegate.h"
#include "widgets/TicketCategoryTableView.h"
#include "widgets/UiMetrics.h"

#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>

#include <memory>
#include <vector>

namespace {

// Paints one row of 300 × 40 on white and returns the picture.
QImage paintRow(QStyledItemDelegate& delegate, const QModelIndex& index, QStyle::State state)
{
    QImage image(300, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    QStyleOptionViewItem option;
    option.rect = image.rect();
    option.state = state | QStyle::State_Enabled;
    delegate.paint(&painter, option, index);
    return image;
}

bool hasColor(const QImage& image, QRgb color)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffff) == (color & 0xffffff))
                return true;
    return false;
}

} // namespace

class PickerModels : public QObject
{
    Q_OBJECT
private slots:
    void ticketPriorities()
    {
        ComboBoxTicketProperty model;
        QCOMPARE(model.rowCount(), 8);
        QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("ALT+8"));
        QCOMPARE(model.index(3, 0).data().toString(), QStringLiteral("ALT+5"));
        QCOMPARE(model.index(7, 0).data().toString(), QStringLiteral("ALT+1"));
        const QPixmap picture = model.index(3, 0).data(Qt::DecorationRole).value<QPixmap>();
        QVERIFY(!picture.isNull());
        const QPixmap expected = PixmapUtils::svgIcon(
            QStringLiteral(":/assets/images/priorities/5.svg"), QSize(-1, UiMetrics::size(12)));
        QCOMPARE(picture.toImage(), expected.toImage());
        QVERIFY(!model.index(3, 0).data(Qt::UserRole).isValid());
        QVERIFY(!model.data(model.index(8, 0)).isValid());
    }

    void priorityKeysFollowHeldHotkeys_data()
    {
        QTest::addColumn<QStringList>("held");
        QTest::addColumn<QString>("levelOne");
        QTest::addColumn<QString>("levelTwo");
        QTest::newRow("none held") << QStringList() << "ALT+1" << "ALT+2";
        QTest::newRow("Alt+1 held") << QStringList{"ALT+1"} << "CTRL+1" << "ALT+2";
        QTest::newRow("Alt+1 and Ctrl+1 held") << QStringList{"Alt+1", "Ctrl+1"} << "" << "ALT+2";
        QTest::newRow("Alt+2 held") << QStringList{"ALT+2"} << "ALT+1" << "CTRL+2";
    }

    // A combination a global hotkey holds never reaches the window: the list names the other
    // one, or none.
    void priorityKeysFollowHeldHotkeys()
    {
        QFETCH(QStringList, held);
        QFETCH(QString, levelOne);
        QFETCH(QString, levelTwo);
        std::vector<std::unique_ptr<GlobalHotKey>> hotKeys;
        for (const QString& key : held) {
            hotKeys.push_back(std::make_unique<GlobalHotKey>());
            QVERIFY(hotKeys.back()->setShortcut(key));
        }
        ComboBoxTicketProperty model;
        QCOMPARE(model.index(7, 0).data().toString(), levelOne);
        QCOMPARE(model.index(6, 0).data().toString(), levelTwo);
        QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("ALT+8"));
    }

    void nobodyRowAndRange()
    {
        ComboBoxAssignModel model;
        model.setIconSize(20);
        model.setUsers({0});
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.users(), QList<int>{0});
        const QModelIndex nobody = model.index(0, 0);
        QCOMPARE(nobody.data().toString(), QStringLiteral("Nobody"));
        const QPixmap picture = nobody.data(Qt::DecorationRole).value<QPixmap>();
        QVERIFY(!picture.isNull());
        QCOMPARE(picture.size(), QSize(20, 20));
        QVERIFY(nobody.data(Qt::FontRole).canConvert<QFont>());
        QVERIFY(!nobody.data(Qt::UserRole).isValid());
        QVERIFY(!model.data(model.index(1, 0)).isValid());
    }

    void watchersHeaderAndToggle()
    {
        ComboBoxWatchersModel model;
        model.setUsers({0, 12, 13});
        const QModelIndex header = model.index(0, 0);
        QCOMPARE(header.data().toString(), QStringLiteral("Watchers"));
        QVERIFY(header.data(Qt::FontRole).value<QFont>().italic());
        QCOMPARE(header.data(Qt::UserRole).toBool(), true);
        QVERIFY(!header.data(Qt::DecorationRole).isValid());

        QSignalSpy added(&model, &ComboBoxWatchersModel::usersAdd);
        QSignalSpy removed(&model, &ComboBoxWatchersModel::usersDel);
        model.toggle(1);
        QCOMPARE(added.count(), 1);
        QCOMPARE(added.at(0).at(0).toInt(), 12);
        model.setExcludeUsers({12});
        model.toggle(1);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.at(0).at(0).toInt(), 12);
        QCOMPARE(added.count(), 1);
    }

    void iconModel()
    {
        ComboBoxIconModel model;
        QCOMPARE(model.iconSize(), UiMetrics::size(14));
        model.setItems({QStringLiteral(":/assets/images/priorities/1.svg"),
                        QStringLiteral(":/no/such.png")});
        model.setIconSize(16);
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.index(0, 0).data().toString(), QString());
        QCOMPARE(model.index(0, 0).data(Qt::DecorationRole).value<QPixmap>().height(), 16);
        QVERIFY(model.index(1, 0).data(Qt::DecorationRole).value<QPixmap>().isNull());
        QVERIFY(!model.data(model.index(2, 0), Qt::DecorationRole).isValid());
    }

    void propertyDelegateColours_data()
    {
        QTest::addColumn<bool>("header");
        QTest::addColumn<bool>("hoverSelected");
        QTest::addColumn<int>("state");
        QTest::addColumn<QRgb>("textColor");
        QTest::addColumn<bool>("hoverFill");
        QTest::newRow("current row") << false << false << int(QStyle::State_Selected) << QRgb(0xbb381d) << false;
        QTest::newRow("current header") << true << false << int(QStyle::State_Selected) << QRgb(0x777777) << false;
        QTest::newRow("hover-selected") << false << true << int(QStyle::State_Selected) << QRgb(0x000000) << true;
        QTest::newRow("hovered") << false << false << int(QStyle::State_MouseOver) << QRgb(0x000000) << true;
        QTest::newRow("plain") << false << false << int(QStyle::State_None) << QRgb(0x000000) << false;
    }

    void propertyDelegateColours()
    {
        QFETCH(bool, header);
        QFETCH(bool, hoverSelected);
        QFETCH(int, state);
        QFETCH(QRgb, textColor);
        QFETCH(bool, hoverFill);

        QStandardItemModel model;
        auto* item = new QStandardItem(QStringLiteral("WWWWWWWW"));
        QFont font;
        font.setPixelSize(24);
        item->setData(font, Qt::FontRole);
        if (header)
            item->setData(true, Qt::UserRole);
        model.appendRow(item);

        ComboBoxPropertyDelegate delegate;
        delegate.setHoverSelected(hoverSelected);
        const QImage image = paintRow(delegate, model.index(0, 0), QStyle::State(state));
        QVERIFY(hasColor(image, textColor));
        QCOMPARE(image.pixelColor(0, 0) == QColor(0xececec), hoverFill);
        QCOMPARE(delegate.sizeHint(QStyleOptionViewItem(), model.index(0, 0)).height(),
                 UiMetrics::size(50));
    }

    void textStartsAfterPictureAndElides()
    {
        QStandardItemModel model;
        auto* item = new QStandardItem(QString(200, QLatin1Char('W')));
        QPixmap picture(10, 10);
        picture.fill(Qt::blue);
        item->setData(picture, Qt::DecorationRole);
        model.appendRow(item);

        ComboBoxIconListViewDelegate delegate;
        const QImage image = paintRow(delegate, model.index(0, 0), QStyle::State_Selected);
        const int m = UiMetrics::size(8);
        QCOMPARE(image.pixelColor(m, 20), QColor(Qt::blue));
        QCOMPARE(image.pixelColor(m - 1, 20), QColor(0xececec));
        // Selected rows are filled; the elided text stays out of the right margin.
        for (int x = 300 - m; x < 300; ++x)
            QCOMPARE(image.pixelColor(x, 20), QColor(0xececec));
    }

    void categoryGridKeys_data()
    {
        QTest::addColumn<int>("startRow");
        QTest::addColumn<int>("startColumn");
        QTest::addColumn<int>("key");
        QTest::addColumn<QPoint>("expected"); // (column, row); (-1, -1) when nothing is current
        QTest::newRow("down from nothing") << -1 << -1 << int(Qt::Key_Down) << QPoint(0, 0);
        QTest::newRow("down in column") << 1 << 1 << int(Qt::Key_Down) << QPoint(1, 2);
        QTest::newRow("down to next column") << 4 << 0 << int(Qt::Key_Down) << QPoint(1, 0);
        QTest::newRow("down wraps") << 4 << 2 << int(Qt::Key_Down) << QPoint(0, 0);
        QTest::newRow("up wraps") << 0 << 0 << int(Qt::Key_Up) << QPoint(2, 4);
        QTest::newRow("up to previous column") << 0 << 2 << int(Qt::Key_Up) << QPoint(1, 4);
        QTest::newRow("up in column") << 3 << 1 << int(Qt::Key_Up) << QPoint(1, 2);
        QTest::newRow("up from nothing") << -1 << -1 << int(Qt::Key_Up) << QPoint(2, 4);
        QTest::newRow("other key") << 2 << 1 << int(Qt::Key_Right) << QPoint(1, 2);
    }

    void categoryGridKeys()
    {
        QFETCH(int, startRow);
        QFETCH(int, startColumn);
        QFETCH(int, key);
        QFETCH(QPoint, expected);
        QStandardItemModel model(5, 3);
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 3; ++c)
                model.setItem(r, c, new QStandardItem(QStringLiteral("%1,%2").arg(r).arg(c)));
        TicketCategoryTableView view;
        view.setModel(&model);
        if (startRow >= 0)
            view.setCurrentIndex(model.index(startRow, startColumn));
        QTest::keyClick(&view, Qt::Key(key));
        const QModelIndex current = view.currentIndex();
        QCOMPARE(current.isValid() ? QPoint(current.column(), current.row()) : QPoint(-1, -1),
                 expected);
    }

    void categoryGridUpSkipsEmptyCells()
    {
        QStandardItemModel model(5, 2);
        model.setItem(0, 1, new QStandardItem(QStringLiteral("only")));
        for (int r = 1; r < 5; ++r) {
            auto* empty = new QStandardItem;
            empty->setFlags(Qt::NoItemFlags);
            model.setItem(r, 1, empty);
        }
        TicketCategoryTableView view;
        view.setModel(&model);
        QTest::keyClick(&view, Qt::Key_Up);
        QVERIFY(!view.currentIndex().isValid());

        view.resize(50, 50);
        view.show();
        QTRY_COMPARE(view.width(), 2 * TicketCategoryComboBoxDelegate::cellWidth());
        TicketCategoryComboBoxDelegate delegate;
        QCOMPARE(delegate.sizeHint(QStyleOptionViewItem(), QModelIndex()),
                 QSize(TicketCategoryComboBoxDelegate::cellWidth(), UiMetrics::size(41)));
    }
};

TOVI_TEST_MAIN(PickerModels)
#include "tst_pickermodels.moc"
