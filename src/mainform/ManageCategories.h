#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

class CategoryDialog;
class CategoryDialogConfirm;
struct Ui_ManageCategories;

// The page of a project's tags: a grid of names with their weights (use counts) and a toolbar
// to check all, delete the checked tags after a confirmation, switch to the service's suggested
// tags and move checked suggested ones into the project, and add a tag. A press on a tag opens
// its edit dialog. The page only reports what the user asked for, through its signals, with tags
// named by their position in the list it was last given; the main form sends the requests,
// reloads the tags and gives them back with setCategories.
//
// The dialogs keep the tags the user chose by name, not by position: when the tags are reloaded
// while a dialog is open, its answer names the positions those tags have now, leaves out tags
// that are gone, and says nothing when none is left (or when the page switched between its own
// and the suggested tags meanwhile). At most one dialog of each kind is open in the program;
// firing its control again closes it. GUI thread only.
class ManageCategories : public QWidget
{
    Q_OBJECT
public:
    explicit ManageCategories(QWidget* parent = nullptr);
    ~ManageCategories() override;

    // Parallel lists of the same length.
    void setCategories(const QStringList& names, const QList<int>& weights);
    QStringList names() const;
    // Back to the project's own tags, nothing checked.
    void resetPage();
    bool isSuggestedShown() const { return m_showSuggested; }
    // Leaves the suggested tags as unchecking "Show suggested tags" does.
    void leaveSuggested();

    const Ui_ManageCategories& ui() const { return *m_ui; }
    static CategoryDialog* editDialog();
    static CategoryDialog* addDialog();
    static CategoryDialogConfirm* deleteConfirm();

protected:
    // The page's keys (a double Escape goes back) need the keyboard on the page as soon as it
    // shows, wherever it was before: the grid takes it unless something on the page has it.
    void showEvent(QShowEvent* event) override;

signals:
    void changeCategory(int idx, const QString& name, const QString& weight);
    void createCategory(const QString& name, const QString& weight);
    void deleteCategories(const QList<int>& idxCategories);
    void showSuggestedtags(int show);
    void moveSuggested(const QList<int>& idxCategories);

private:
    void onSelectAll(bool on);
    void onAnyChecked(bool any);
    void onModelReset();
    void onSuggestedChecked(bool on);
    void openEditDialog(const QModelIndex& index);
    void openAddDialog();
    void openDeleteConfirm();
    void moveChecked();
    // Positions the tags of these names have now, in the same order; gone ones are left out.
    QList<int> positionsOf(const QStringList& names) const;
    QStringList checkedNames() const;
    // A dialog takes the keyboard and deletes itself, leaving it nowhere or anywhere in the
    // window: the page takes it back when the dialog goes, so its keys work again.
    QPointer<QWidget> keyboardOnPage() const;
    void watchDialog(QWidget* dialog, const QPointer<QWidget>& before);
    void takeKeyboardBack(QObject* gone, const QPointer<QWidget>& before);

    std::unique_ptr<Ui_ManageCategories> m_ui;
    bool m_showSuggested = false;
};
