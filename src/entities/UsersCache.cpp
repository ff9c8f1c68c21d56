#include "entities/UsersCache.h"

#include "api/UsersByProjectAPI.h"
#include "entities/User.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>

UsersCache::UsersCache(QObject* parent)
    : QObject(parent)
{
}

UsersCache::~UsersCache() = default;

User* UsersCache::user(int id)
{
    if (id == -1)
        return nullptr;
    if (User* cached = m_users.value(id))
        return cached;
    fetchUser(id);
    return nullptr;
}

User* UsersCache::createUser(int id)
{
    auto* user = new User(this);
    user->setId(id);
    // The id at the time of the signal: a fill may change it.
    connect(user, &User::updated, this, [this, user]() { emit cacheChanged(user->id()); });
    return user;
}

void UsersCache::fetchUser(int id)
{
    if (id == -1)
        return;
    if (m_loading) {
        m_pendingIds.append(id);
        return;
    }
    User* user = m_users.value(id);
    if (!user) {
        user = createUser(id);
        m_users.insert(id, user);
    }
    if (m_memberIds.contains(id))
        user->fetch();
    else
        user->fetchForeign();
}

bool UsersCache::loadCompanyUsers(int idCompany)
{
    m_loading = true;
    for (auto it = m_users.cbegin(); it != m_users.cend(); ++it) {
        User* user = it.value();
        if (user->idCompany() != idCompany) {
            m_memberIds.removeAll(it.key());
            user->clearCompanyData();
        }
    }
    if (!m_companyUsersApi) {
        m_companyUsersApi = new UsersByProjectAPI(this);
        connect(m_companyUsersApi, &UsersByProjectAPI::finished, this, &UsersCache::onCompanyUsers);
        connect(m_companyUsersApi, &UsersByProjectAPI::error, this, &UsersCache::onCompanyUsersError);
        connect(m_companyUsersApi, &UsersByProjectAPI::authenticationError, this, &UsersCache::onCompanyUsersError);
    }
    // No project: the service answers with the current company's users.
    return enqueueApiRequest(m_companyUsersApi, -1);
}

void UsersCache::onCompanyUsers()
{
    // Fixed: the service's keys.
    const QJsonArray users = m_companyUsersApi->users();
    for (const QJsonValue& value : users) {
        const QJsonObject object = value.toObject();
        const int id = object.value(QLatin1String("id")).toInt(-1);
        // Nothing could find such a user by id, and each would replace the last under -1.
        if (id == -1) {
            qInfo() << "UsersCache: company user without id left out";
            continue;
        }
        User* user = m_users.value(id);
        const bool created = !user;
        if (created)
            user = createUser(id);
        user->fromJson(object);
        if (created)
            m_users.insert(id, user);
        if (!m_memberIds.contains(id))
            m_memberIds.append(id);
    }
    fetchPending();
}

void UsersCache::onCompanyUsersError()
{
    // Without this, every later lookup would only queue until some later load succeeded.
    qInfo().noquote() << "UsersCache: loading the company's users failed:" << m_companyUsersApi->statusCode()
                      << m_companyUsersApi->errorMessage();
    fetchPending();
}

void UsersCache::fetchPending()
{
    m_loading = false;
    while (!m_pendingIds.isEmpty() && !m_loading) {
        const int id = m_pendingIds.takeFirst();
        if (!m_users.contains(id))
            fetchUser(id);
    }
}

bool UsersCache::loadUsersByProject(int idProject)
{
    if (!m_projectUsersApi) {
        m_projectUsersApi = new UsersByProjectAPI(this);
        connect(m_projectUsersApi, &UsersByProjectAPI::finished, this, &UsersCache::onProjectUsers);
        connect(m_projectUsersApi, &UsersByProjectAPI::error, this, &UsersCache::onProjectUsersError);
        connect(m_projectUsersApi, &UsersByProjectAPI::authenticationError, this, &UsersCache::onProjectUsersError);
    }
    if (idProject == m_loadedProjectId && m_projectRequestsRunning == 0)
        return true;
    // The last request asked for is this project's: its reply will announce itself.
    if (m_projectRequestsRunning > 0 && idProject == m_requestedProjectId)
        return false;
    m_requestedProjectId = idProject;
    ++m_projectRequestsRunning;
    enqueueApiRequest(m_projectUsersApi, idProject);
    return false;
}

void UsersCache::onProjectUsers()
{
    --m_projectRequestsRunning;
    m_loadedProjectId = m_projectUsersApi->projectId();
    m_usersByProject.clear();
    m_longestWatcherName = tr("Watchers");
    // Fixed: the service's keys.
    const QJsonArray users = m_projectUsersApi->users();
    for (const QJsonValue& value : users) {
        const QJsonObject object = value.toObject();
        const int id = object.value(QLatin1String("id")).toInt(-1);
        const bool active = object.value(QLatin1String("is_active")).toBool(false);
        if (id == -1 || !active)
            continue;
        m_usersByProject.append(id);
        const QString name = object.value(QLatin1String("name")).toString();
        // Among equally long names the later one wins.
        if (name.size() >= m_longestWatcherName.size())
            m_longestWatcherName = name;
    }
    emit userByProjectChanged();
}

void UsersCache::onProjectUsersError()
{
    --m_projectRequestsRunning;
    qInfo().noquote() << "UsersCache: loading the users of project" << m_projectUsersApi->projectId()
                      << "failed:" << m_projectUsersApi->statusCode() << m_projectUsersApi->errorMessage();
}

#include "moc_UsersCache.cpp"
