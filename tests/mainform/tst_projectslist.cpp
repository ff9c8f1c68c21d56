#include "TestSupport.h"

#include "core/Globals.h"
#include "entities/EntityCollectionWithAll.h"
#include "entities/Project.h"
#include "mainform/IconItemDelegate.h"
#include "mainform/ProjectsModel.h"
#include "mainform/ProjectsModelProxy.h"
#include "widgets/HoveringListView.h"
#include "widgets/PixmapUtils.h"
#include "widgets/UiMetrics.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>

namespace {

int size(int k) { return UiMetrics::size(k); }

struct ProjectSpec {
    int id;
    int position;
    int unread = 0;
    QColor logo = QColor();  // invalid: no logo
};

// The collection as the projects request leaves it: the all-projects row, then `specs`.
void fill(EntityCollection& projects, const QList<ProjectSpec>& specs)
{
    QVariantList list;
    for (const ProjectSpec& spec : specs) {
        QVariantMap map{{"id", spec.id}, {"name", QString("Project %1").arg(spec.id)}, {"position", spec.position},
                        {"isActive", true}};
        if (spec.logo.isValid()) {
            QPixmap logo(64, 64);
            logo.fill(spec.logo);
            map.insert("logoPixamp", QVariant::fromValue(logo));
        }
        list.append(map);
    }
    projects.fromVariant(QVariantMap{{"currentId", -1}, {"list", list}});
    for (int row = 0; row < specs.size(); ++row)
        static_cast<Project*>(projects.at(row + 1))->setEventsCount(specs.at(row).unread);
}

// What the list shows, top to bottom: each row's display text.
QStringList shown(const QAbstractItemModel& model)
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row)
        rows.append(model.index(row, 0).data().toString());
    return rows;
}

struct Fixture {
    EntityCollectionWithAll projects{&Project::makeNew};
    ProjectsModel model{&projects};
    ProjectsModelProxy proxy{&model};

    Fixture(const QList<ProjectSpec>& specs, const std::vector<int>& hidden)
    {
        Globals::instance().hiddenProjectIds() = hidden;
        proxy.setSourceModel(&model);
        proxy.setDynamicSortFilter(true);
        fill(projects, specs);
        proxy.sort(0, Qt::AscendingOrder);
    }
    ~Fixture() { Globals::instance().hiddenProjectIds().clear(); }

    QModelIndex plusEntry() const
    {
        for (int row = 0; row < model.rowCount(); ++row)
            if (model.isShowHiddenRow(model.index(row)))
                return model.index(row);
        return {};
    }
};

bool near(const QColor& a, const QColor& b, int tolerance = 20)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

Q_DECLARE_METATYPE(QList<ProjectSpec>)
Q_DECLARE_METATYPE(std::vector<int>)

class TestProjectsList : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { UiMetrics::init(); }

    void noHiddenProjects()
    {
        Fixture f({{11, 1, 2}, {12, 2}}, {});
        QVERIFY(f.model.allProjectsShown());
        QCOMPARE(f.model.hiddenCount(), 0);
        QVERIFY(!f.plusEntry().isValid());
        QCOMPARE(shown(f.proxy), (QStringList{"All projects", "Project 11", "Project 12"}));
    }

    // Folded hidden projects leave one plus entry after the visible ones, carried by the one
    // with the smallest position, with every hidden project's unread events.
    void folding_data()
    {
        QTest::addColumn<QList<ProjectSpec>>("specs");
        QTest::addColumn<std::vector<int>>("hidden");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("carrier");
        QTest::addColumn<int>("unread");
        const QList<ProjectSpec> mixed{{21, 7, 1}, {22, 3}, {23, 2, 4}, {24, 1}, {25, 5, 10}};
        QTest::newRow("three hidden at 7, 2, 5")
            << mixed << std::vector<int>{21, 23, 25}
            << QStringList{"All projects", "Project 24", "Project 22", "+3"} << 23 << 15;
        QTest::newRow("hidden share the smallest position")
            << QList<ProjectSpec>{{31, 4, 2}, {32, 2, 1}, {33, 1}, {34, 2, 8}}
            << std::vector<int>{31, 32, 34}
            << QStringList{"All projects", "Project 33", "+3"} << 32 << 11;
        QTest::newRow("hidden id not in the collection")
            << mixed << std::vector<int>{23, 99}
            << QStringList{"All projects", "Project 24", "Project 22", "Project 25", "Project 21", "+1"} << 23 << 4;
    }
    void folding()
    {
        QFETCH(QList<ProjectSpec>, specs);
        QFETCH(std::vector<int>, hidden);
        QFETCH(QStringList, rows);
        QFETCH(int, carrier);
        QFETCH(int, unread);
        Fixture f(specs, hidden);
        QVERIFY(!f.model.allProjectsShown());
        QCOMPARE(shown(f.proxy), rows);
        const QModelIndex plus = f.plusEntry();
        QCOMPARE(f.projects.idAt(plus.row()), carrier);
        QCOMPARE(plus.data(Qt::ToolTipRole).toString(), QString("Show hidden projects"));
        QCOMPARE(plus.data(ProjectsModel::UnreadCountRole).toInt(), unread);
        QCOMPARE(plus.data(ProjectsModel::CursorRole).toInt(), int(Qt::PointingHandCursor));
        QCOMPARE(plus.data(ProjectsModel::HiddenRole), QVariant(false));
        QVERIFY(!plus.data(ProjectsModel::ProjectRole).isValid());
        QVERIFY(!f.model.projectAt(plus));
        const QImage badge = plus.data(Qt::DecorationRole).value<QPixmap>().toImage();
        QCOMPARE(badge.size(), QSize(size(33), size(33)));
        QCOMPARE(badge, PixmapUtils::initialsLogo(QString("+%1").arg(hidden.size() == 2 ? 1 : 3), Qt::black,
                                                  Qt::transparent, QSize(size(33), size(33)), false, false, 5,
                                                  "Sans Serif").toImage());
        int plusRows = 0;
        for (int row = 0; row < f.model.rowCount(); ++row)
            plusRows += f.model.isShowHiddenRow(f.model.index(row)) ? 1 : 0;
        QCOMPARE(plusRows, 1);
    }

    // Unfolded, the plus entry is its project again and the hidden ones follow the visible
    // ones in collection order.
    void unfolding()
    {
        Fixture f({{21, 7, 1}, {22, 3}, {23, 2, 4}, {24, 1}, {25, 5}}, {21, 23, 25});
        QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
        f.model.setShowHidden(true);
        QCOMPARE(changed.count(), 1);
        QVERIFY(f.model.allProjectsShown());
        QVERIFY(!f.plusEntry().isValid());
        QCOMPARE(shown(f.proxy), (QStringList{"All projects", "Project 24", "Project 22", "Project 21", "Project 23",
                                              "Project 25"}));
        const QModelIndex hidden = f.model.index(3);
        QCOMPARE(hidden.data(ProjectsModel::HiddenRole), QVariant(true));
        QCOMPARE(hidden.data(ProjectsModel::UnreadCountRole).toInt(), 4);
        QCOMPARE(hidden.data(ProjectsModel::ProjectRole).value<Project*>()->id(), 23);
    }

    void roles()
    {
        Fixture f({{11, 1, 2}}, {});
        const QModelIndex all = f.model.index(0);
        QCOMPARE(all.data().toString(), QString("All projects"));
        QCOMPARE(all.data(Qt::ToolTipRole).toString(), QString("All projects"));
        QVERIFY(!all.data(Qt::DecorationRole).value<QPixmap>().isNull());
        const QModelIndex project = f.model.index(1);
        QCOMPARE(project.data(ProjectsModel::ProjectRole).value<Project*>()->id(), 11);
        QCOMPARE(project.data(ProjectsModel::CursorRole).toInt(), 13);
        QCOMPARE(project.data(ProjectsModel::UnreadCountRole).toInt(), 2);
        QCOMPARE(project.data(ProjectsModel::HiddenRole), QVariant(false));
        QVERIFY(project.data(Qt::DecorationRole).value<QPixmap>().isNull());
        QVERIFY(!project.data(Qt::EditRole).isValid());
        QVERIFY(!f.model.data(QModelIndex()).isValid());
        QVERIFY(!f.model.data(f.model.index(0).sibling(5, 0)).isValid());
    }

    // The model follows the collection's reset, change and insert signals.
    void followsCollection()
    {
        Fixture f({{11, 1}}, {});
        QSignalSpy reset(&f.model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&f.model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
        f.projects.append(QJsonArray{QJsonObject{{"id", 12}, {"name", "B"}, {"position", 2}}});
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 2);
        QCOMPARE(f.model.rowCount(), 3);
        emit f.projects.at(2)->dataUpdated();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), 2);
        f.projects.setAll(QJsonArray{});
        QCOMPARE(reset.count(), 1);
        QCOMPARE(f.model.rowCount(), 1);
    }

    // Rows are round icons; the unread badge sits on the lower right and only with a count.
    void painting()
    {
        Fixture f({{11, 1, 7, QColor(0x20, 0x80, 0x40)}, {12, 2}}, {});
        IconItemDelegate delegate;
        const int c = IconItemDelegate::circleDiameter();
        QCOMPARE((c - size(33)) % 2, 0);
        QCOMPARE(delegate.sizeHint({}, f.model.index(1)), QSize(c, c + size(2)));

        auto paintRow = [&](int row, QStyle::State state) {
            QImage image(IconItemDelegate::columnWidth(), c + size(2), QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            QStyleOptionViewItem option;
            option.rect = image.rect();
            option.state = state;
            delegate.paint(&painter, option, f.model.index(row));
            return image;
        };
        const QColor badge(0xc4, 0x45, 0x12);
        const QPoint centre(IconItemDelegate::columnWidth() / 2, (c + size(2)) / 2);
        const int d = size(33) * 55 / 100 - 1;
        const QPoint badgeProbe(qRound(centre.x() + c / 2.0) - size(3) - d / 2 - d / 3,
                                qRound(centre.y() + c / 2.0) - size(3) - d / 2);

        const QImage withLogo = paintRow(1, QStyle::State_None);
        QVERIFY(near(withLogo.pixelColor(centre.x() - size(6), centre.y() - size(6)), QColor(0x20, 0x80, 0x40)));
        QVERIFY(near(withLogo.pixelColor(badgeProbe), badge));
        QVERIFY(near(withLogo.pixelColor(centre.x(), centre.y() - c / 2 + 2), Qt::white, 2));

        const QImage initials = paintRow(2, QStyle::State_MouseOver);
        QVERIFY(near(initials.pixelColor(centre.x() - size(12), centre.y()), QColor(0xed, 0x87, 0x4f)));
        QVERIFY(!near(initials.pixelColor(badgeProbe), badge));
        QVERIFY(near(initials.pixelColor(centre.x(), centre.y() - c / 2 + 2), QColor(0xec, 0xec, 0xec), 2));
    }

    void hover()
    {
        Fixture f({{11, 1}}, {});
        IconItemDelegate delegate;
        QSignalSpy hover(&delegate, &IconItemDelegate::hoverChanged);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 50, 60, 50);
        auto send = [&](QEvent::Type type, const QPoint& pos) {
            QMouseEvent event(type, pos, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            static_cast<QAbstractItemDelegate&>(delegate).editorEvent(&event, &f.model, option, f.model.index(1));
        };
        send(QEvent::MouseMove, {10, 60});
        send(QEvent::MouseMove, {20, 70});
        send(QEvent::MouseButtonPress, {20, 10});
        send(QEvent::MouseButtonRelease, {20, 60});
        QCOMPARE(hover.count(), 2);
        QCOMPARE(hover.at(0).at(0).toBool(), true);
        QCOMPARE(hover.at(1).at(0).toBool(), false);
    }

    // The column as the main form shows it, for a look by eye.
    void picture()
    {
        Fixture f({{11, 1, 3, QColor(0x2e, 0x86, 0xde)}, {12, 2, 0, QColor(0xe6, 0x7e, 0x22)}, {14, 4, 12},
                   {13, 3, 1}, {15, 5}},
                  {13, 15});
        HoveringListView view;
        IconItemDelegate delegate;
        view.setModel(&f.proxy);
        view.setItemDelegate(&delegate);
        view.setCursorRole(ProjectsModel::CursorRole);
        view.setFixedSize(IconItemDelegate::columnWidth(), 6 * (IconItemDelegate::circleDiameter() + size(2)));
        view.setFrameShape(QFrame::NoFrame);
        view.setCurrentIndex(f.proxy.index(1, 0));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(shown(f.proxy), (QStringList{"All projects", "Project 11", "Project 12", "Project 14", "+2"}));
        QVERIFY(view.grab().save(QStringLiteral(TOVI_BINARY_DIR "/projects-list.png")));
        view.setItemDelegate(nullptr);
    }
};

TOVI_TEST_MAIN(TestProjectsList)
#include "tst_projectslist.moc"
