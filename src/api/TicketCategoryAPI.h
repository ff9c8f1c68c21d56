#pragma once

#include "api/GetAPI.h"

#include <QList>
#include <QStringList>

// The ticket categories of a project. `names`, `ids` and `counts` are parallel lists in the
// order of the reply. Only setParams empties them: calling again without it appends the next
// reply's categories. The query holds only the two filters, no paging items.
class TicketCategoryAPI : public GetAPI
{
    Q_OBJECT
public:
    explicit TicketCategoryAPI(QObject* parent = nullptr);

    void setParams(int idProject, int isAuto);

    int idProject() const { return m_idProject; }
    int isAuto() const { return m_isAuto; }
    QStringList names() const { return m_names; }
    QList<int> ids() const { return m_ids; }
    QList<int> counts() const { return m_counts; }

protected:
    QNetworkRequest buildRequest() override;
    void addQuery(QUrlQuery& query) override;
    void parseReply(const QByteArray& data) override;

private:
    int m_idProject = -1;
    QStringList m_names;
    QList<int> m_ids;
    QList<int> m_counts;
    int m_isAuto = 0;
};
