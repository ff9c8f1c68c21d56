#include "TestSupport.h"

#include "mainform/CategoryDialog.h"
#include "mainform/CategoryDialogConfirm.h"
#include "mainform/ManageCategories.h"
#include "mainform/ManageCategoriesDelegate.h"
#include "mainform/ManageCategoriesModel.h"
#include "mainform/ManageCategoriesView.h"
#include "mainform/Ui_ManageCategories.h"
#include "widgets/CheckBoxLabel.h"
#include "widgets/ClickableLabel.h"
#include "widgets/UiMetrics.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>

using tovi::test::waitFor;

namespace {

const QStringList kNames{"Design", "Backend", "Copy & text", "Release", "Imported"};
const QList<int> kWeights{4, 2, 3, 1, 0};

// The page in a window of the main window's size, as the form shows it; the dialogs cover it.
struct Page {
    tovi::test::ProgramLook look;
    QWidget window;
    ManageCategories* page = new ManageCategories(&window);
    Page()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(page, 0, Qt::AlignHCenter);
        window.resize(UiMetrics::mainWindowSize);
        page->setCategories(kNames, kWeights);
    }
    const Ui_ManageCategories& ui() const { return page->ui(); }
    ManageCategoriesView* view() const { return ui().tableView; }
    ManageCategoriesModel* model() const { return view()->categoriesModel(); }
    QModelIndex cellOf(const QString& name) const
    {
        for (int r = 0; r < model()->rowCount(); ++r) {
            for (int c = 0; c < 2; ++c) {
                if (model()->index(r, c).data().toString() == name)
                    return model()->index(r, c);
            }
        }
        return QModelIndex();
    }
    void press(const QModelIndex& cell, bool onCheck)
    {
        const QRect rect = view()->visualRect(cell);
        const QPoint point = onCheck ? ManageCategoriesDelegate::checkSquare(rect).center()
                                     : QPoint(rect.right() - UiMetrics::size(60), rect.center().y());
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    }
    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
};

// Dialogs are deleted later: deferred deletions run here as the event loop would run them.
template <typename Condition>
bool settles(Condition condition)
{
    return waitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return condition();
    });
}

} // namespace

// The categories page: the grid, checking, the suggested tags and the three dialogs, which keep
// the tags the user chose by name when the list is reloaded under them.
class TestCategoriesPage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { UiMetrics::init(); }

    void cleanup()
    {
        for (QWidget* dialog : {static_cast<QWidget*>(ManageCategories::editDialog()),
                                static_cast<QWidget*>(ManageCategories::addDialog()),
                                static_cast<QWidget*>(ManageCategories::deleteConfirm())})
            delete dialog;
    }

    // Five tags: three rows, the second column holds the last two, cell (2, 1) is empty.
    void gridOfTags()
    {
        ManageCategoriesModel model;
        QList<ManageCategoriesModel::Category> list;
        for (int i = 0; i < kNames.size(); ++i)
            list.append({kNames.at(i), QString::number(kWeights.at(i))});
        model.setCategories(list);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.columnCount(), 2);
        const int expected[3][2] = {{0, 3}, {1, 4}, {2, -1}};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 2; ++c) {
                const QModelIndex cell = model.index(r, c);
                const int k = expected[r][c];
                QCOMPARE(cell.data(ManageCategoriesModel::PositionRole).toInt(), k);
                if (k < 0) {
                    QCOMPARE(model.flags(cell), Qt::NoItemFlags);
                    QVERIFY(!cell.data().isValid());
                    QVERIFY(!cell.data(Qt::CheckStateRole).isValid());
                } else {
                    QCOMPARE(cell.data().toString(), kNames.at(k));
                    QCOMPARE(cell.data(ManageCategoriesModel::WeightRole).toString(), QString::number(kWeights.at(k)));
                    QCOMPARE(cell.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
                    QVERIFY(model.flags(cell) & Qt::ItemIsUserCheckable);
                }
            }
        }
        QVERIFY(!model.setData(model.index(0, 0), Qt::Checked, Qt::DisplayRole));
        QCOMPARE(model.positionOf("Release"), 3);
        QCOMPARE(model.positionOf("release"), -1);
    }

    // "selected" checks every tag; with the suggested tags shown it also offers "move".
    void checkingAll()
    {
        Page p;
        QVERIFY(p.show());
        QVERIFY(!p.ui().removeselected->isEnabled());
        QTest::mouseClick(p.ui().selected, Qt::LeftButton);
        QCOMPARE(p.model()->checkedCells().size(), 5);
        QVERIFY(p.ui().removeselected->isEnabled());
        QVERIFY(!p.ui().move->isEnabled());
        QTest::mouseClick(p.ui().selected, Qt::LeftButton);
        QVERIFY(p.model()->checkedCells().isEmpty());
        QVERIFY(!p.ui().removeselected->isEnabled());

        QSignalSpy suggested(p.page, &ManageCategories::showSuggestedtags);
        QTest::mouseClick(p.ui().suggested, Qt::LeftButton);
        QCOMPARE(suggested.count(), 1);
        QCOMPARE(suggested.last().at(0).toInt(), 1);
        QVERIFY(p.page->isSuggestedShown());
        QVERIFY(!p.ui().addnew->isEnabled());
        QTest::mouseClick(p.ui().selected, Qt::LeftButton);
        QVERIFY(p.ui().move->isEnabled());
        QVERIFY(p.ui().removeselected->isEnabled());

        // Leaving the suggested tags unchecks "selected" without a word.
        QTest::mouseClick(p.ui().suggested, Qt::LeftButton);
        QCOMPARE(suggested.last().at(0).toInt(), 0);
        QVERIFY(!p.ui().selected->isChecked());
        QVERIFY(p.ui().addnew->isEnabled());
    }

    // A press on the check square toggles that cell alone; elsewhere it opens the tag's dialog.
    void pressOnACell()
    {
        Page p;
        QVERIFY(p.show());
        QSignalSpy checked(p.model(), &ManageCategoriesModel::checked);
        p.press(p.cellOf("Release"), true);
        QCOMPARE(checked.count(), 1);
        QCOMPARE(checked.last().at(0).toBool(), true);
        QCOMPARE(p.model()->checkedCells().size(), 1);
        QCOMPARE(p.cellOf("Release").data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QVERIFY(p.ui().removeselected->isEnabled());
        p.press(p.cellOf("Release"), true);
        QCOMPARE(checked.last().at(0).toBool(), false);
        QVERIFY(!ManageCategories::editDialog());

        p.press(p.cellOf("Copy & text"), false);
        CategoryDialog* dialog = ManageCategories::editDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->nameEdit()->text(), QString("Copy & text"));
        QCOMPARE(dialog->weightEdit()->text(), QString("3"));
        QCOMPARE(dialog->parentWidget(), &p.window);
        QCOMPARE(dialog->size(), p.window.size());
        QVERIFY(!tovi::test::savePicture(&p.window, "categories-edit-dialog").isNull());

        QSignalSpy change(p.page, &ManageCategories::changeCategory);
        dialog->nameEdit()->setText("Copy");
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        QCOMPARE(change.count(), 1);
        QCOMPARE(change.last(), (QList<QVariant>{2, "Copy", "3"}));
        QVERIFY(settles([] { return ManageCategories::editDialog() == nullptr; }));
    }

    // A tag needs a name: Save with a blank one does nothing, in both dialogs.
    void blankNamesAreNotSaved()
    {
        Page p;
        QVERIFY(p.show());
        QSignalSpy create(p.page, &ManageCategories::createCategory);
        QSignalSpy change(p.page, &ManageCategories::changeCategory);
        QTest::mouseClick(p.ui().addnew, Qt::LeftButton);
        CategoryDialog* add = ManageCategories::addDialog();
        QVERIFY(add);
        QCOMPARE(add->weightEdit()->text(), QString("0"));
        QVERIFY(!tovi::test::savePicture(&p.window, "categories-add-dialog").isNull());
        QTest::mouseClick(add->saveButton(), Qt::LeftButton);
        add->nameEdit()->setText("   ");
        QTest::mouseClick(add->saveButton(), Qt::LeftButton);
        QCOMPARE(create.count(), 0);
        QVERIFY(ManageCategories::addDialog());
        add->nameEdit()->setText("Research");
        QTest::keyClick(add->nameEdit(), Qt::Key_Return);
        QCOMPARE(create.count(), 1);
        QCOMPARE(create.last(), (QList<QVariant>{"Research", "0"}));
        QVERIFY(settles([] { return ManageCategories::addDialog() == nullptr; }));

        p.press(p.cellOf("Design"), false);
        CategoryDialog* edit = ManageCategories::editDialog();
        QVERIFY(edit);
        edit->nameEdit()->clear();
        QTest::mouseClick(edit->saveButton(), Qt::LeftButton);
        QCOMPARE(change.count(), 0);
    }

    // The weight takes digits only, six at most; captions show while their field holds text.
    void weightField()
    {
        Page p;
        QVERIFY(p.show());
        QTest::mouseClick(p.ui().addnew, Qt::LeftButton);
        CategoryDialog* dialog = ManageCategories::addDialog();
        QVERIFY(dialog);
        dialog->weightEdit()->clear();
        QTest::keyClicks(dialog->weightEdit(), "12a34567");
        QCOMPARE(dialog->weightEdit()->text(), QString("123456"));
        QList<QLabel*> captions;
        for (QLabel* label : dialog->frame()->findChildren<QLabel*>()) {
            if (label->text() == "Name" || label->text() == "Weight")
                captions.append(label);
        }
        QCOMPARE(captions.size(), 2);
        for (QLabel* caption : captions)
            QCOMPARE(caption->isVisible(), caption->text() == "Weight");
        QTest::keyClicks(dialog->nameEdit(), "N");
        for (QLabel* caption : captions)
            QVERIFY(caption->isVisible());

        // Escape closes it; the add control again opens a new one, and once more closes that.
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(settles([] { return ManageCategories::addDialog() == nullptr; }));
        QTest::mouseClick(p.ui().addnew, Qt::LeftButton);
        QPointer<CategoryDialog> second = ManageCategories::addDialog();
        QVERIFY(second);
        emit p.ui().addnew->clicked();
        QVERIFY(settles([&] { return !second; }));
        QVERIFY(!ManageCategories::addDialog());
    }

    // The confirmation counts the checked tags; YES reports their positions.
    void deleteConfirmation_data()
    {
        QTest::addColumn<QStringList>("checked");
        QTest::addColumn<QString>("message");
        QTest::newRow("one") << QStringList{"Release"} << "Delete a tag?";
        QTest::newRow("three") << QStringList{"Design", "Release", "Imported"} << "Delete 3 tags?";
    }
    void deleteConfirmation()
    {
        QFETCH(QStringList, checked);
        QFETCH(QString, message);
        Page p;
        QVERIFY(p.show());
        for (const QString& name : checked)
            p.press(p.cellOf(name), true);
        QSignalSpy deleted(p.page, &ManageCategories::deleteCategories);
        QTest::mouseClick(p.ui().removeselected, Qt::LeftButton);
        CategoryDialogConfirm* confirm = ManageCategories::deleteConfirm();
        QVERIFY(confirm);
        QCOMPARE(confirm->message(), message);
        if (checked.size() == 3)
            QVERIFY(!tovi::test::savePicture(&p.window, "categories-delete-confirm").isNull());
        QTest::mouseClick(confirm->yesButton(), Qt::LeftButton);
        QCOMPARE(deleted.count(), 1);
        QList<int> positions = deleted.last().at(0).value<QList<int>>();
        std::sort(positions.begin(), positions.end());
        QList<int> expected;
        for (const QString& name : checked)
            expected.append(kNames.indexOf(name));
        std::sort(expected.begin(), expected.end());
        QCOMPARE(positions, expected);
        QVERIFY(settles([] { return ManageCategories::deleteConfirm() == nullptr; }));
    }

    // Tags reloaded while a dialog is open: the answer names the tags the user chose where they
    // are now, leaves out the ones that are gone, and is not given when none is left.
    void reloadUnderAnOpenDialog()
    {
        Page p;
        QVERIFY(p.show());
        p.press(p.cellOf("Design"), true);
        p.press(p.cellOf("Release"), true);
        QSignalSpy deleted(p.page, &ManageCategories::deleteCategories);
        QTest::mouseClick(p.ui().removeselected, Qt::LeftButton);
        CategoryDialogConfirm* confirm = ManageCategories::deleteConfirm();
        QVERIFY(confirm);
        // Someone deleted "Design"; "Release" moved to the front.
        p.page->setCategories({"Release", "Backend", "Copy & text", "Imported"}, {9, 2, 3, 0});
        QTest::mouseClick(confirm->yesButton(), Qt::LeftButton);
        QCOMPARE(deleted.count(), 1);
        QCOMPARE(deleted.last().at(0).value<QList<int>>(), QList<int>{0});
        QVERIFY(settles([] { return ManageCategories::deleteConfirm() == nullptr; }));

        p.press(p.cellOf("Imported"), true);
        QTest::mouseClick(p.ui().removeselected, Qt::LeftButton);
        confirm = ManageCategories::deleteConfirm();
        QVERIFY(confirm);
        p.page->setCategories({"Backend"}, {2});
        QTest::mouseClick(confirm->yesButton(), Qt::LeftButton);
        QCOMPARE(deleted.count(), 1);

        // The edit dialog: the tag it was opened on, wherever it is now.
        QSignalSpy change(p.page, &ManageCategories::changeCategory);
        p.page->setCategories({"Design", "Backend", "Release"}, {4, 2, 1});
        p.press(p.cellOf("Release"), false);
        CategoryDialog* edit = ManageCategories::editDialog();
        QVERIFY(edit);
        p.page->setCategories({"Release", "Design"}, {1, 4});
        edit->nameEdit()->setText("Released");
        QTest::mouseClick(edit->saveButton(), Qt::LeftButton);
        QCOMPARE(change.count(), 1);
        QCOMPARE(change.last(), (QList<QVariant>{0, "Released", "1"}));
        QVERIFY(settles([] { return ManageCategories::editDialog() == nullptr; }));

        p.press(p.cellOf("Design"), false);
        edit = ManageCategories::editDialog();
        QVERIFY(edit);
        p.page->setCategories({"Release"}, {1});
        QTest::mouseClick(edit->saveButton(), Qt::LeftButton);
        QCOMPARE(change.count(), 1);
    }

    // Reloads: with no tags "selected" goes; with the suggested tags shown "Add new" too.
    void emptyLists()
    {
        Page p;
        QVERIFY(p.show());
        QVERIFY(!tovi::test::savePicture(&p.window, "categories-page").isNull());
        p.page->setCategories({}, {});
        QVERIFY(p.ui().selected->isHidden());
        QVERIFY(p.ui().addnew->isEnabled());
        QTest::mouseClick(p.ui().suggested, Qt::LeftButton);
        p.page->setCategories({}, {});
        QVERIFY(!p.ui().addnew->isEnabled());
        p.page->setCategories({"Imported", "Old ideas", "Scanner"}, {1, 0, 2});
        QVERIFY(!p.ui().selected->isHidden());
        QVERIFY(!p.ui().addnew->isEnabled());
        QTest::mouseClick(p.ui().selected, Qt::LeftButton);
        // The grid grows to its rows once the layout has run.
        QVERIFY(waitFor([&] { return p.view()->height() >= p.view()->sizeHint().height(); }));
        QVERIFY(!tovi::test::savePicture(&p.window, "categories-page-suggested").isNull());
        QSignalSpy moved(p.page, &ManageCategories::moveSuggested);
        QTest::mouseClick(p.ui().move, Qt::LeftButton);
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved.last().at(0).value<QList<int>>().size(), 3);

        QSignalSpy suggested(p.page, &ManageCategories::showSuggestedtags);
        p.page->resetPage();
        QCOMPARE(suggested.last().at(0).toInt(), 0);
        QVERIFY(!p.page->isSuggestedShown());
        QVERIFY(!p.ui().suggested->isChecked());
        QVERIFY(p.ui().addnew->isEnabled());
        QVERIFY(!p.ui().move->isEnabled() && !p.ui().removeselected->isEnabled());
    }
};

TOVI_TEST_MAIN(TestCategoriesPage)
#include "tst_categoriespage.moc"
