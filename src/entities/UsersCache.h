#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

class User;
class UsersByProjectAPI;

// The users the client shows by id (assignees, watchers, authors, users whose online state the
// socket reports), fetched from the service on first use and kept for the whole run, plus the
// active users of one project for the assignee and watcher pickers. One instance, reached through
// Globals::usersCache.
//
// A caller that gets null from `user` waits for `cacheChanged` with that id; one that gets false
// from `loadUsersByProject` waits for `userByProjectChanged`. While the company's users load,
// fetches only queue; they go out once the load ended, whether it succeeded or failed.
// GUI thread only.
class UsersCache : public QObject
{
    Q_OBJECT
public:
    explicit UsersCache(QObject* parent = nullptr);
    ~UsersCache() override;

    // Null for -1; the cached user when there is one; otherwise null, and the user is fetched.
    User* user(int id);
    // Creates the user when needed and fetches it (again) from the service: a member of the
    // current company from the company's user endpoint, anyone else from the foreign one.
    void fetchUser(int id);
    bool contains(int id) const { return m_users.contains(id); }

    // Makes `idCompany` the company whose members are known and requests its users. Users of
    // other companies stay cached without their company data. True when the request went out at
    // once, false when it waits behind a running one.
    bool loadCompanyUsers(int idCompany);
    // True, with nothing sent, when that project's users are the ones loaded; otherwise requests
    // them (unless that request is already on its way) and returns false.
    bool loadUsersByProject(int idProject);
    QList<int> usersByProject() const { return m_usersByProject; }
    // The longest of the word "Watchers" and the names of the project's active users, for sizing
    // the pickers.
    QString longestWatcherName() const { return m_longestWatcherName; }

    bool isLoading() const { return m_loading; }
    QList<int> memberIds() const { return m_memberIds; }

signals:
    void cacheChanged(int id);
    void userByProjectChanged();

private:
    User* createUser(int id);
    void onCompanyUsers();
    void onCompanyUsersError();
    void fetchPending();
    void onProjectUsers();
    void onProjectUsersError();

    UsersByProjectAPI* m_companyUsersApi = nullptr;
    QMap<int, User*> m_users;
    bool m_loading = false;
    QList<int> m_pendingIds;
    QList<int> m_memberIds;
    UsersByProjectAPI* m_projectUsersApi = nullptr;
    QList<int> m_usersByProject;
    QString m_longestWatcherName;
    // The project whose users `m_usersByProject` holds (-1: none yet), and the project of the last
    // request asked for with how many of those requests have not ended: a failed request must not
    // pass the previous project's users off as the new one's.
    int m_loadedProjectId = -1;
    int m_requestedProjectId = -1;
    int m_projectRequestsRunning = 0;
};
