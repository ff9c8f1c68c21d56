#include "CommentsFixture.h"
#include "TestSupport.h"

#include "core/Globals.h"


namespace {

using C = CommentsFixture;

// A row as text: type, comment, key, block end and markup, all a row shows by.
QStringList describe(const QAbstractItemModel& model)
{
    QStringList lines;
    for (int i = 0; i < model.rowCount(); ++i) {
        const CommentItem item = model.index(i, 0).data(Qt::UserRole).value<CommentItem>();
        lines << QStringLiteral("%1 %2 %3 %4 %5")
                     .arg(item.type)
                     .arg(item.comment ? item.comment->id() : -1)
                     .arg(item.key())
                     .arg(item.lastInBlock)
                     .arg(item.html);
    }
    return lines;
}

bool linksSettled(const CommentsModel& model)
{
    return QTest::qWaitFor(
        [&model] { return LinkDetector::instance().pendingCount() == 0 && model.readingCount() == 0; }, 20000);
}

} // namespace

// One comment inserted into a built discussion (a live comment placed in its thread): its rows
// go in where its place puts them, headers of the comment and of the one after follow the
// author and depth rule, and the rows are those the discussion would have if built afresh,
// without a reset of the list, which would make the view measure and lay out every row again.
class TestCommentInsert : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Globals::instance().hyperlinks().clear(); }

    void insertedRows_data()
    {
        QTest::addColumn<QJsonArray>("comments");
        QTest::addColumn<int>("row");
        QTest::addColumn<QJsonObject>("inserted");
        QTest::addColumn<bool>("reset");

        const QJsonArray three{C::comment(1, 1, "<div>a</div>"), C::comment(2, 1, "<div>b</div>"),
                               C::comment(3, 2, "<div>c</div><div data-uid=\"x\">d</div>")};
        QTest::newRow("at the end, same author") << three << 3 << C::comment(4, 2, "<div>e</div>") << false;
        QTest::newRow("at the end, another author") << three << 3 << C::comment(4, 1, "<div>e</div>") << false;
        QTest::newRow("a reply before a comment that had no header")
            << three << 1 << C::comment(4, 2, "<div>reply</div>", {{"depth", 2}, {"id_parent", 1}}) << false;
        QTest::newRow("a reply before a comment that had a header")
            << three << 2 << C::comment(4, 1, "<div>reply</div>", {{"depth", 2}, {"id_parent", 2}}) << false;
        QTest::newRow("a reply of sections with a link")
            << three << 2
            << C::comment(4, 3, "<div data-uid=\"s1\">see https://example.test/a</div><div data-uid=\"s2\">two</div>",
                          {{"depth", 2}, {"id_parent", 2}})
            << false;
        QTest::newRow("a deleted comment") << three << 3 << C::comment(4, 2, "<div>gone</div>", {{"is_active", false}})
                                           << false;
        // Its rows come with the rebuild that follows the worker's reading, as for any comment.
        QTest::newRow("one of a long comment read on the worker")
            << three << 3 << C::comment(4, 2, "<div>" + QString(300000, 'w') + "</div>") << true;
        // Within the discussion's layout budget like the rest: a comment beyond a comment's
        // share shows its beginning and a notice, pictures beyond the discussion's distinct ones
        // are left out of the older comments, the newest comments first.
        QTest::newRow("a comment beyond its share of the layout budget")
            << three << 3 << C::comment(4, 2, "<div data-uid=\"w\">" + QString(10000, QChar(0x6F22)) + "</div>")
            << true;
        const auto pictures = [](const QString& name, int count) {
            QString html = "<div data-uid=\"" + name + "\">";
            for (int i = 0; i < count; ++i)
                html += QStringLiteral("<img src=\"https://pictures.test/%1-%2.png\" /> ").arg(name).arg(i);
            return html + "</div>";
        };
        QTest::newRow("pictures beyond those a discussion shows")
            << QJsonArray{C::comment(1, 1, pictures("old", 60)), C::comment(2, 1, "<div>b</div>")} << 2
            << C::comment(4, 2, pictures("new", 60)) << true;
        QTest::newRow("the next comment's header would go: built again")
            << three << 2 << C::comment(4, 2, "<div>like the next</div>") << true;
        QTest::newRow("before the first comment: built again") << three << 0 << C::comment(4, 1, "<div>e</div>") << true;
        QTest::newRow("into an empty discussion: built again") << QJsonArray() << 0 << C::comment(4, 1, "<div>e</div>")
                                                               << true;
    }
    void insertedRows()
    {
        QFETCH(QJsonArray, comments);
        QFETCH(int, row);
        QFETCH(QJsonObject, inserted);
        QFETCH(bool, reset);
        CommentsFixture f;
        f.load(comments);
        const QStringList before = describe(f.model);
        QSignalSpy resets(&f.model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&f.model, &QAbstractItemModel::rowsInserted);
        QSignalSpy invalidated(&f.model, &CommentsModel::invalidate);

        f.comments.insert(row, inserted);
        QVERIFY(linksSettled(f.model));
        QCOMPARE(invalidated.count(), 0);
        if (!reset) {
            QCOMPARE(resets.count(), 0);
            QCOMPARE(inserts.count(), 1);
            // The rows announced are the rows added; those before them stay as they were.
            const int first = inserts.first().at(1).toInt();
            const int last = inserts.first().at(2).toInt();
            QCOMPARE(f.model.rowCount(), before.size() + last - first + 1);
            QCOMPARE(describe(f.model).mid(0, first), before.mid(0, first));
        }

        QJsonArray all = comments;
        all.insert(row, inserted);
        CommentsFixture afresh;
        afresh.load(all);
        QCOMPARE(describe(f.model), describe(afresh.model));
    }

    // Two comments placed one after the other, then a change of a comment after them: the rows
    // the model reports changed are that comment's own.
    void laterChangesReachTheirRows()
    {
        CommentsFixture f;
        f.load({C::comment(1, 1, "<div>a</div>"), C::comment(2, 2, "<div>b</div>"), C::comment(3, 1, "<div>c</div>")});
        f.comments.insert(1, C::comment(4, 3, "<div>reply</div>", {{"depth", 2}, {"id_parent", 1}}));
        f.comments.insert(2, C::comment(5, 3, "<div>reply 2</div><div data-uid=\"z\">more</div>",
                                        {{"depth", 2}, {"id_parent", 1}}));
        QVERIFY(linksSettled(f.model));
        QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
        emit f.comments.byId(3)->dataUpdated();
        QVERIFY(!changed.isEmpty());
        for (const QList<QVariant>& signal : changed) {
            const CommentItem item = signal.at(0).toModelIndex().data(Qt::UserRole).value<CommentItem>();
            QVERIFY(item.comment);
            QCOMPARE(item.comment->id(), 3);
        }
        CommentsFixture afresh;
        afresh.load({C::comment(1, 1, "<div>a</div>"), C::comment(4, 3, "<div>reply</div>", {{"depth", 2}}),
                     C::comment(5, 3, "<div>reply 2</div><div data-uid=\"z\">more</div>", {{"depth", 2}}),
                     C::comment(2, 2, "<div>b</div>"), C::comment(3, 1, "<div>c</div>")});
        QCOMPARE(describe(f.model), describe(afresh.model));
    }
};

TOVI_TEST_MAIN(TestCommentInsert)
#include "tst_commentinsert.moc"
