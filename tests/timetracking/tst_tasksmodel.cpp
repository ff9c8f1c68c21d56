#include "TestSupport.h"

#include "core/Globals.h"
#include "core/Options.h"
#include "core/Utils.h"
#include "entities/EntityCollection.h"
#include "entities/EntityCollectionWithAll.h"
#include "entities/Project.h"
#include "timetracking/Task.h"
#include "timetracking/TaskManager.h"
#include "timetracking/TasksModel.h"
#include "widgets/PixmapUtils.h"
#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStringListModel>

namespace {

// The colour a short way inside the disc's top edge, clear of the initials.
QColor discColour(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage();
    return image.pixelColor(image.width() / 2, image.height() / 6);
}

// Indexes that index() refuses, as a stale view might still hold them.
class OpenTasksModel : public TasksModel
{
public:
    using TasksModel::createIndex;
};

} // namespace

class TestTasksModel : public QObject
{
    Q_OBJECT
private:
    Globals& globals() { return Globals::instance(); }
    TaskManager* m_manager = nullptr;
    QPixmap m_logo;

private slots:
    void initTestCase()
    {
        UiMetrics::basePixelSize = 15;
        UiMetrics::init();
        // Pulls that tasks start on their own fail at once: nobody listens on port 1.
        setApiUrl(QStringLiteral("https://127.0.0.1:1/v2"));
        globals().options()->setCompanyUid(QStringLiteral("c1"));
        globals().companies()->setAll(QJsonArray{QJsonObject{{"id", 1}, {"uid", "c1"}}});
        globals().projects()->setAll(QJsonArray{QJsonObject{{"id", 1}, {"name", "Alpha beta"}},
                                                QJsonObject{{"id", 2}, {"name", "Logo project"}}});
        m_logo = QPixmap(32, 32);
        m_logo.fill(QColor(0x12, 0x34, 0x56));
        Project* withLogo = globals().project(2);
        QVERIFY(withLogo);
        QVariantMap cached = withLogo->toVariant().toMap();
        cached.insert(QStringLiteral("logoPixamp"), QVariant::fromValue(m_logo));
        withLogo->fromVariant(cached);
        QVERIFY(!withLogo->logoPixmap().isNull());
        globals().tickets()->setAll(QJsonArray{
            QJsonObject{{"id", 345}, {"id_project", 1}, {"name", "Fix login"}, {"number", 12}}});
        m_manager = new TaskManager(globals().companies(), globals().projects(), globals().tickets(), this);
    }

    void cleanupTestCase()
    {
        delete m_manager;
        globals().shutdown();
    }

    void rowsResetAndTester()
    {
        TasksModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 0);

        Task* ticketTask = m_manager->taskForTicketId(345);
        Task* projectTask = m_manager->taskForProject(2);
        QVERIFY(ticketTask && projectTask);

        QSignalSpy aboutToReset(&model, &QAbstractItemModel::modelAboutToBeReset);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.setTasks({ticketTask, projectTask});
        QCOMPARE(aboutToReset.count(), 1);
        QCOMPARE(reset.count(), 1);
        QCOMPARE(model.rowCount(), 2);
        // Rows have no children.
        QCOMPARE(model.rowCount(model.index(0, 0)), 0);
        QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("12. Fix login"));
        QCOMPARE(model.data(model.index(1, 0)).toString(), withoutTaskText());
        QCOMPARE(model.data(model.index(0, 0), Qt::FontRole).value<QFont>(), QFont());

        // A reset to a shorter list: an index a view kept of the old last row reads nothing.
        const QModelIndex stale = model.index(1, 0);
        model.setTasks({projectTask});
        QCOMPARE(reset.count(), 2);
        QCOMPARE(model.rowCount(), 1);
        QVERIFY(!model.data(stale).isValid());
        model.setTasks({});
        QCOMPARE(model.rowCount(), 0);
    }

    void invalidIndexesAndRoles_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("valid");
        QTest::newRow("display") << 0 << 0 << int(Qt::DisplayRole) << true;
        QTest::newRow("decoration") << 0 << 0 << int(Qt::DecorationRole) << true;
        QTest::newRow("font") << 0 << 0 << int(Qt::FontRole) << true;
        QTest::newRow("tool tip") << 0 << 0 << int(Qt::ToolTipRole) << false;
        QTest::newRow("user role") << 0 << 0 << int(Qt::UserRole) << false;
        QTest::newRow("edit role") << 0 << 0 << int(Qt::EditRole) << false;
        QTest::newRow("row past the end") << 1 << 0 << int(Qt::DisplayRole) << false;
        QTest::newRow("negative row") << -1 << 0 << int(Qt::DisplayRole) << false;
        QTest::newRow("negative column") << 0 << -1 << int(Qt::DisplayRole) << false;
    }

    void invalidIndexesAndRoles()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(int, role);
        QFETCH(bool, valid);
        OpenTasksModel model;
        model.setTasks({m_manager->taskForTicketId(345)});
        const QModelIndex index = model.createIndex(row, column);
        QCOMPARE(model.data(index, role).isValid(), valid);
        // An index without model.
        QVERIFY(!model.data(QModelIndex(), Qt::DisplayRole).isValid());
    }

    void decoration_data()
    {
        QTest::addColumn<int>("projectId");
        QTest::addColumn<QColor>("disc");
        QTest::addColumn<QString>("expectedName");
        QTest::newRow("initials of a project without logo") << 1 << UiPalette::initialsBackgroundColor
                                                            << QStringLiteral("Alpha beta");
        QTest::newRow("project not loaded") << 99 << QColor(0xc0c0c0) << QString();
    }

    void decoration()
    {
        QFETCH(int, projectId);
        QFETCH(QColor, disc);
        QFETCH(QString, expectedName);
        Task* task = m_manager->taskFor(projectId, 500 + projectId, QStringLiteral("Some work"));
        QVERIFY(task);
        TasksModel model;
        model.setTasks({task});

        const QPixmap pixmap = model.data(model.index(0, 0), Qt::DecorationRole).value<QPixmap>();
        QVERIFY(!pixmap.isNull());
        const qreal ratio = qApp->devicePixelRatio();
        QCOMPARE(pixmap.size(), QSize(qRound(UiMetrics::size(32) * ratio), qRound(UiMetrics::size(32) * ratio)));
        QCOMPARE(discColour(pixmap), disc);
        // The same picture the initials generator makes for that name ("?" for no name).
        const QPixmap expected = PixmapUtils::nameLogo(expectedName, UiPalette::initialsTextColor, disc,
                                                       pixmap.size(), false, true, 0,
                                                       QStringLiteral("Sans Serif"));
        QCOMPARE(pixmap.toImage(), expected.toImage());
        QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("-1. Some work"));
    }

    void logoOfProjectWithLogo()
    {
        TasksModel model;
        model.setTasks({m_manager->taskForProject(2)});
        const QPixmap pixmap = model.data(model.index(0, 0), Qt::DecorationRole).value<QPixmap>();
        QCOMPARE(pixmap.toImage(), m_logo.toImage());
    }

    void ticketWithoutProjectIsNotTheAllEntry()
    {
        // Id -1 is the "all projects" row of the collection; a task without project must not
        // borrow its (empty) name as if it were a project.
        Task* task = m_manager->taskFor(-1, 345, QStringLiteral("Fix login"));
        QVERIFY(task);
        TasksModel model;
        model.setTasks({task});
        const QPixmap pixmap = model.data(model.index(0, 0), Qt::DecorationRole).value<QPixmap>();
        QCOMPARE(discColour(pixmap), QColor(0xc0c0c0));
    }

    void nullTaskRow()
    {
        TasksModel model;
        model.setTasks({nullptr});
        QCOMPARE(model.rowCount(), 1);
        QVERIFY(!model.data(model.index(0, 0)).isValid());
        QVERIFY(!model.data(model.index(0, 0), Qt::DecorationRole).isValid());
    }
};

TOVI_TEST_MAIN(TestTasksModel)
#include "tst_tasksmodel.moc"
