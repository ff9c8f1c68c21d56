#pragma once

#include "api/FilteredListAPI.h"

class EntityCollection;

// The current company's projects, all of them (1000 asked a page, every page the service makes
// followed), into the shared projects collection: page 1 replaces the collection, a later page
// extends it. A reply that is not JSON or has no
// "projects" array ends in `error` and leaves the collection as it was.
class ProjectsAPI : public FilteredListAPI
{
    Q_OBJECT
public:
    // The collection (projects) is the caller's and must outlive this object.
    ProjectsAPI(EntityCollection* projects, QObject* parent = nullptr);

    // The filters of the next call ("is_active" = "1" from the main form).
    void setParams(const QMap<QString, QString>& filters);

protected:
    QNetworkRequest buildRequest() override;
    void parseReply(const QByteArray& data) override;

private:
    EntityCollection* m_projects;
};
