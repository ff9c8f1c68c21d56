// Tag requests of the main form: loading the tags of the project in view for the categories
// page, the name field's completer and the ticket creator, and the changes the categories page
// asks for. Each request is an object of its own that deletes itself after its reply; after a
// change the tags are loaded again.
//
// Loads may overlap (a project switch, the suggested tags turned on and off): only the newest
// load is applied, so the lists always belong to the project and the mode asked for last. A tag
// made on the categories page goes to the project the page shows, and a blank name is never
// sent.

#include "mainform/MainForm.h"

#include "api/CategoriesDeletePutAPI.h"
#include "api/CategoriesLivenUpPutAPI.h"
#include "api/CategoriesPutAPI.h"
#include "api/TicketCategoryAPI.h"
#include "api/TicketCategoryPostAPI.h"
#include "core/Globals.h"
#include "mainform/ManageCategories.h"
#include "mainform/TicketCreator.h"
#include "mainform/TicketNameEditCompleter.h"
#include "mainform/Ui_MainForm.h"

#include <QDebug>
#include <QStackedWidget>

namespace {

// A request that lives for one call: it goes when its reply or error has come.
template <typename Api>
Api* oneShot(QObject* owner)
{
    auto* api = new Api(owner);
    QObject::connect(api, &BaseAPI::finished, api, &QObject::deleteLater);
    QObject::connect(api, &BaseAPI::error, api, &QObject::deleteLater);
    return api;
}

} // namespace

int MainForm::categoryProject() const
{
    if (m_currentProjectId >= 0)
        return m_currentProjectId;
    if (m_openTicketProjectId >= 0)
        return m_openTicketProjectId;
    return -1;
}

void MainForm::onUpdateCategory()
{
    onUpdateCategory(0);
}

void MainForm::onUpdateCategory(int suggested)
{
    const int project = categoryProject();
    if (project < 0)
        return;
    const int serial = ++m_categoryLoadSerial;
    auto* api = oneShot<TicketCategoryAPI>(this);
    connect(api, &TicketCategoryAPI::finished, this, [this, api, serial, project] {
        onCategoriesLoaded(serial, project, api->names(), api->ids(), api->counts());
    });
    enqueueApiRequest(api, project, suggested != 0 ? 1 : 0);
}

void MainForm::onCategoriesLoaded(int serial, int project, const QStringList& names, const QList<int>& ids,
                                  const QList<int>& weights)
{
    if (serial != m_categoryLoadSerial || project != categoryProject()) {
        qInfo() << "MainForm: tags of an earlier load are not applied, project" << project;
        return;
    }
    const bool sameNames = names == m_categoryNames;
    m_categoryNames = names;
    m_categoryIds = ids;
    m_categoryWeights = weights;
    m_categoryProjectId = project;
    if (m_ui->ticketsStackedWidget->currentWidget() == m_ui->manageCategoriesPage)
        manageCategories()->setCategories(names, weights);
    if (!sameNames)
        m_ui->ticketNameLabel->setTags(names);
    if (TicketCreator* creator = Globals::instance().ticketCreator())
        creator->setCategories(names, ids);
}

QStringList MainForm::categoryIdsOf(const QList<int>& positions) const
{
    QStringList ids;
    for (int position : positions) {
        if (position < 0 || position >= m_categoryIds.size())
            continue;
        ids.append(QString::number(m_categoryIds.at(position)));
    }
    return ids;
}

void MainForm::onChangeCategory(int idx, const QString& name, const QString& weight)
{
    if (idx < 0 || idx >= m_categoryIds.size())
        return;
    if (name.trimmed().isEmpty()) {
        qInfo() << "MainForm: a tag is not renamed to a blank name";
        return;
    }
    auto* api = oneShot<CategoriesPutAPI>(this);
    connect(api, &CategoriesPutAPI::finished, this,
            [this] { onUpdateCategory(manageCategories()->isSuggestedShown() ? 1 : 0); });
    // A weight that is not a number counts as 0.
    enqueueApiRequest(api, m_categoryIds.at(idx), name, weight.toInt());
}

void MainForm::onCreateCategory(const QString& name, const QString& weight)
{
    // The project whose tags the page shows, whatever project the ticket creator is on.
    if (m_categoryProjectId < 0 || name.trimmed().isEmpty()) {
        qInfo() << "MainForm: no tag made, project" << m_categoryProjectId;
        return;
    }
    auto* api = oneShot<TicketCategoryPostAPI>(this);
    connect(api, &TicketCategoryPostAPI::finished, this,
            [this] { onUpdateCategory(manageCategories()->isSuggestedShown() ? 1 : 0); });
    enqueueApiRequest(api, m_categoryProjectId, name, weight.toInt());
}

void MainForm::onDeleteCategories(const QList<int>& idxCategories)
{
    const QStringList ids = categoryIdsOf(idxCategories);
    if (ids.isEmpty())
        return;
    auto* api = oneShot<CategoriesDeletePutAPI>(this);
    connect(api, &CategoriesDeletePutAPI::finished, this,
            [this] { onUpdateCategory(manageCategories()->isSuggestedShown() ? 1 : 0); });
    enqueueApiRequest(api, ids);
}

void MainForm::onShowSuggestedTags(int show)
{
    onUpdateCategory(show);
}

void MainForm::onMoveSuggested(const QList<int>& idxCategories)
{
    const QStringList ids = categoryIdsOf(idxCategories);
    if (ids.isEmpty())
        return;
    auto* api = oneShot<CategoriesLivenUpPutAPI>(this);
    connect(api, &CategoriesLivenUpPutAPI::finished, this, [this] {
        manageCategories()->leaveSuggested();
        onUpdateCategory(0);
    });
    enqueueApiRequest(api, ids);
}
