#include "api/ProjectsAPI.h"

#include "entities/EntityCollection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

ProjectsAPI::ProjectsAPI(EntityCollection* projects, QObject* parent)
    : FilteredListAPI(parent)
    , m_projects(projects)
{
    // The whole list, whatever page size the service allows.
    setFollowsPages(true);
}

void ProjectsAPI::setParams(const QMap<QString, QString>& filters)
{
    setListParams(filters, {});
}

QNetworkRequest ProjectsAPI::buildRequest()
{
    // Fixed: the service's path.
    return listRequest(QStringLiteral("/projects"));
}

void ProjectsAPI::parseReply(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        failParse(QStringLiteral("projects reply is not JSON: %1").arg(error.errorString()));
        return;
    }
    // Fixed: the service's key.
    const QJsonValue projects = document.object().value(QLatin1String("projects"));
    // An answer without its list says nothing about the projects: emptying the list for it
    // would hide every project until the next good reply.
    if (!projects.isArray()) {
        failParse(QStringLiteral("projects reply has no \"projects\" list"));
        return;
    }
    if (currentPage() == 1)
        m_projects->setAll(projects.toArray());
    else
        m_projects->append(projects.toArray());
}

#include "moc_ProjectsAPI.cpp"
