#include "mainform/ManageCategories.h"

#include "core/Globals.h"
#include "mainform/CategoryDialog.h"
#include "mainform/CategoryDialogConfirm.h"
#include "mainform/ManageCategoriesDelegate.h"
#include "mainform/ManageCategoriesModel.h"
#include "mainform/ManageCategoriesView.h"
#include "mainform/Ui_ManageCategories.h"
#include "shell/MainWindow.h"
#include "widgets/CheckBoxLabel.h"
#include "widgets/ClickableLabel.h"
#include "widgets/UiMetrics.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>

namespace {

// One dialog of each kind in the whole program.
QPointer<CategoryDialog>& editSlot()
{
    static QPointer<CategoryDialog> dialog;
    return dialog;
}

QPointer<CategoryDialog>& addSlot()
{
    static QPointer<CategoryDialog> dialog;
    return dialog;
}

QPointer<CategoryDialogConfirm>& deleteSlot()
{
    static QPointer<CategoryDialogConfirm> dialog;
    return dialog;
}

// The dialogs cover the whole main window; without one (tests) the page's own window.
QWidget* dialogParent(QWidget* page)
{
    if (MainWindow* window = Globals::instance().mainWindow())
        return window;
    return page->window();
}

// The side of the square icon buttons: the icon glyph size times 64 / 40.
int buttonSide()
{
    const int glyph = 2 * UiMetrics::size(33) / 3;
    return glyph * 64 / 40;
}

} // namespace

CategoryDialog* ManageCategories::editDialog() { return editSlot(); }
CategoryDialog* ManageCategories::addDialog() { return addSlot(); }
CategoryDialogConfirm* ManageCategories::deleteConfirm() { return deleteSlot(); }

ManageCategories::ManageCategories(QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui_ManageCategories>())
{
    m_ui->setupUi(this);
    setFixedWidth(UiMetrics::mainFormContentWidth);

    const int side = buttonSide();
    // Fixed: the icon font's trash and move glyphs.
    m_ui->removeselected->setText(QString(QChar(0xE84B)));
    m_ui->move->setText(QString(QChar(0xE84E)));
    for (ClickableLabel* button : {m_ui->removeselected, m_ui->move}) {
        button->setFixedSize(side, side);
        button->setBackgroundColor(Qt::transparent);
        QFont font = button->font();
        font.setFamily(QStringLiteral("Fontello"));
        button->setFont(font);
        button->setAlignment(Qt::AlignCenter);
        // Disabled buttons are not there at all.
        button->setDisabledTextColor(Qt::transparent);
        button->setBorderRadius(side / 2);
        button->setEnabled(false);
    }
    m_ui->suggested->setText(tr("Show suggested tags"));
    m_ui->selected->setFixedSize(side, side);
    m_ui->selected->setBorderRadius(side / 2);
    m_ui->addnew->setStyleSheet(QStringLiteral("QPushButton:!enabled{background:transparent; color: transparent;}"));

    ManageCategoriesModel* model = m_ui->tableView->categoriesModel();
    connect(m_ui->selected, &CheckBoxLabel::checked, this, &ManageCategories::onSelectAll);
    connect(model, &ManageCategoriesModel::checked, this, &ManageCategories::onAnyChecked);
    connect(model, &QAbstractItemModel::modelReset, this, &ManageCategories::onModelReset);
    connect(m_ui->tableView->categoriesDelegate(), &ManageCategoriesDelegate::selectedIndex, this,
            &ManageCategories::openEditDialog);
    connect(m_ui->addnew, &QPushButton::clicked, this, &ManageCategories::openAddDialog);
    connect(m_ui->removeselected, &ClickableLabel::clicked, this, &ManageCategories::openDeleteConfirm);
    connect(m_ui->suggested, &CheckBoxLabel::checked, this, &ManageCategories::onSuggestedChecked);
    connect(m_ui->move, &ClickableLabel::clicked, this, &ManageCategories::moveChecked);
}

ManageCategories::~ManageCategories() = default;

void ManageCategories::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!isAncestorOf(QApplication::focusWidget()))
        m_ui->tableView->setFocus(Qt::OtherFocusReason);
}

QPointer<QWidget> ManageCategories::keyboardOnPage() const
{
    QWidget* focus = QApplication::focusWidget();
    return isAncestorOf(focus) ? focus : nullptr;
}

void ManageCategories::watchDialog(QWidget* dialog, const QPointer<QWidget>& before)
{
    // The control that had the keyboard before the dialog (else the grid) gets it back.
    connect(dialog, &QObject::destroyed, this, [this, before](QObject* gone) { takeKeyboardBack(gone, before); });
}

void ManageCategories::takeKeyboardBack(QObject* gone, const QPointer<QWidget>& before)
{
    // A page already left keeps nothing; another dialog still open keeps the keyboard. The slot
    // of the dialog going still points at it while it is destroyed.
    const auto open = [gone](QObject* dialog) { return dialog && dialog != gone; };
    if (!isVisible() || open(editSlot()) || open(addSlot()) || open(deleteSlot()))
        return;
    if (before && before->isVisible() && before->isEnabled() && isAncestorOf(before))
        before->setFocus(Qt::OtherFocusReason);
    else
        m_ui->tableView->setFocus(Qt::OtherFocusReason);
}

void ManageCategories::setCategories(const QStringList& names, const QList<int>& weights)
{
    QList<ManageCategoriesModel::Category> categories;
    const int n = std::min(names.size(), weights.size());
    for (int i = 0; i < n; ++i)
        categories.append({names.at(i), QString::number(weights.at(i))});
    m_ui->tableView->setCategories(categories);
}

QStringList ManageCategories::names() const
{
    QStringList list;
    for (const auto& category : m_ui->tableView->categoriesModel()->categories())
        list.append(category.first);
    return list;
}

void ManageCategories::resetPage()
{
    m_showSuggested = false;
    m_ui->selected->show();
    m_ui->selected->setChecked(false);
    m_ui->suggested->setChecked(false);
    m_ui->addnew->setEnabled(true);
    m_ui->move->setEnabled(false);
    m_ui->removeselected->setEnabled(false);
    emit showSuggestedtags(0);
}

void ManageCategories::leaveSuggested()
{
    m_ui->suggested->setChecked(false);
    onSuggestedChecked(false);
}

void ManageCategories::onSelectAll(bool on)
{
    m_ui->removeselected->setEnabled(on);
    if (m_ui->suggested->isChecked())
        m_ui->move->setEnabled(on);
    m_ui->tableView->categoriesModel()->checkAll(on);
}

void ManageCategories::onAnyChecked(bool any)
{
    m_ui->removeselected->setEnabled(any);
    if (m_ui->suggested->isChecked())
        m_ui->move->setEnabled(any);
}

void ManageCategories::onModelReset()
{
    m_ui->removeselected->setEnabled(false);
    m_ui->move->setEnabled(false);
    if (m_ui->tableView->categoriesModel()->rowCount() > 0) {
        if (!m_ui->selected->isHidden())
            return;
        m_ui->selected->show();
        if (!m_ui->suggested->isChecked())
            m_ui->addnew->setEnabled(true);
    } else {
        m_ui->selected->hide();
        if (m_ui->suggested->isChecked())
            m_ui->addnew->setEnabled(false);
    }
}

void ManageCategories::onSuggestedChecked(bool on)
{
    m_showSuggested = on;
    m_ui->selected->setChecked(false);
    m_ui->addnew->setEnabled(!on);
    emit showSuggestedtags(on ? 1 : 0);
}

QList<int> ManageCategories::positionsOf(const QStringList& names) const
{
    const ManageCategoriesModel* model = m_ui->tableView->categoriesModel();
    QList<int> positions;
    for (const QString& name : names) {
        const int position = model->positionOf(name);
        if (position >= 0)
            positions.append(position);
    }
    return positions;
}

QStringList ManageCategories::checkedNames() const
{
    QStringList names;
    for (const QPersistentModelIndex& cell : m_ui->tableView->categoriesModel()->checkedCells()) {
        if (cell.isValid() && cell.data(ManageCategoriesModel::PositionRole).toInt() >= 0)
            names.append(cell.data().toString());
    }
    return names;
}

void ManageCategories::openEditDialog(const QModelIndex& index)
{
    if (CategoryDialog* open = editSlot()) {
        open->close();
        return;
    }
    const QPointer<QWidget> before = keyboardOnPage();
    auto* dialog = new CategoryDialog(dialogParent(this));
    editSlot() = dialog;
    watchDialog(dialog, before);
    const QString name = index.data().toString();
    const bool suggested = m_showSuggested;
    dialog->setValues(name, index.data(ManageCategoriesModel::WeightRole).toString());
    dialog->show();
    dialog->raise();
    connect(dialog, &CategoryDialog::changed, this, [this, dialog, name, suggested](const QString& newName,
                                                                                    const QString& weight) {
        const QList<int> positions = suggested == m_showSuggested ? positionsOf({name}) : QList<int>();
        if (!positions.isEmpty())
            emit changeCategory(positions.first(), newName, weight);
        dialog->deleteLater();
    });
}

void ManageCategories::openAddDialog()
{
    if (CategoryDialog* open = addSlot()) {
        open->close();
        return;
    }
    const QPointer<QWidget> before = keyboardOnPage();
    auto* dialog = new CategoryDialog(dialogParent(this));
    addSlot() = dialog;
    watchDialog(dialog, before);
    dialog->setWeight(QStringLiteral("0"));
    dialog->show();
    dialog->raise();
    connect(dialog, &CategoryDialog::changed, this, [this, dialog](const QString& name, const QString& weight) {
        emit createCategory(name, weight);
        dialog->deleteLater();
    });
}

void ManageCategories::openDeleteConfirm()
{
    if (CategoryDialogConfirm* open = deleteSlot()) {
        open->close();
        return;
    }
    const QStringList names = checkedNames();
    const bool suggested = m_showSuggested;
    const QPointer<QWidget> before = keyboardOnPage();
    auto* dialog = new CategoryDialogConfirm(names.size(), dialogParent(this), QString());
    deleteSlot() = dialog;
    watchDialog(dialog, before);
    dialog->show();
    dialog->raise();
    connect(dialog, &CategoryDialogConfirm::accepted, this, [this, dialog, names, suggested] {
        const QList<int> positions = suggested == m_showSuggested ? positionsOf(names) : QList<int>();
        if (!positions.isEmpty())
            emit deleteCategories(positions);
        dialog->deleteLater();
    });
}

void ManageCategories::moveChecked()
{
    QList<int> positions;
    for (const QPersistentModelIndex& cell : m_ui->tableView->categoriesModel()->checkedCells()) {
        const int position = cell.data(ManageCategoriesModel::PositionRole).toInt();
        if (cell.isValid() && position >= 0)
            positions.append(position);
    }
    if (!positions.isEmpty())
        emit moveSuggested(positions);
}

#include "moc_ManageCategories.cpp"
