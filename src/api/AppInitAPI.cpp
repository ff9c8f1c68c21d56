#include "api/AppInitAPI.h"

#include "core/Globals.h"
#include "core/Options.h"
#include "core/Settings.h"
#include "core/StartupTrace.h"
#include "core/Utils.h"
#include "entities/AuthItems.h"
#include "entities/Company.h"
#include "entities/EntityCollection.h"
#include "entities/User.h"
#include "entities/UserSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

AppInitAPI::AppInitAPI(QObject* parent)
    : GetAPI(parent)
    , m_currentCompany(new Company(this))
{
}

QNetworkRequest AppInitAPI::buildRequest()
{
    return QNetworkRequest(QUrl(QStringLiteral("%1/auth/init").arg(apiUrl())));
}

void AppInitAPI::parseReply(const QByteArray& data)
{
    StartupTrace::mark("init reply arrived");
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // Anything but an object would empty the user, the companies and the hidden projects.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qInfo().noquote() << className() << "reply is not a JSON object, nothing changed";
        return;
    }
    parseInit(document.object());
}

void AppInitAPI::parseInit(const QJsonObject& init)
{
    Globals& globals = Globals::instance();
    User* user = globals.options()->user();

    // Fixed: the service's keys, here and below.
    UserSettings userSettings;
    userSettings.fromJson(init.value(QLatin1String("user_settings")).toObject());
    user->setUserSettings(userSettings);
    AuthItems authItems;
    authItems.fromJson(init.value(QLatin1String("auth_items")).toObject());
    user->setAuthItems(authItems);
    user->fromJson(init.value(QLatin1String("user")).toObject());
    const QVariant snapshot = user->toVariant();

    emit beforeReturningFinished();

    globals.settings()->applyClientSettings(
        init.value(QLatin1String("user_settings_global")).toObject().value(QLatin1String("client_settings")).toArray());

    // Listeners of beforeReturningFinished may have restored an older user from the cache: the
    // service's user wins, with the role flags as they are now.
    const AuthItems currentAuthItems = user->authItems();
    user->fromVariant(snapshot);
    user->setAuthItems(currentAuthItems);

    EntityCollection* companies = globals.companies();
    QList<int> oldIds;
    for (const EntityBase* company : companies->list())
        oldIds.append(company->id());
    const QJsonArray companiesJson = init.value(QLatin1String("companies")).toArray();
    QList<int> newIds;
    for (const QJsonValue& company : companiesJson)
        newIds.append(company.toObject().value(QLatin1String("id")).toInt(-1));
    // An empty collection means nothing was loaded yet, not that every company is new; a shorter
    // list means companies were left, not joined.
    m_hasNewCompanies = false;
    if (!oldIds.isEmpty() && oldIds.size() <= newIds.size()) {
        for (int id : qAsConst(oldIds))
            newIds.removeOne(id);
        newIds.removeOne(-1);
        m_hasNewCompanies = !newIds.isEmpty();
    }

    for (const QJsonValue& company : companiesJson) {
        const QJsonObject object = company.toObject();
        if (object.value(QLatin1String("id")).toInt(-1) == user->idCompany()) {
            m_currentCompany->fromJson(object);
            break;
        }
    }

    companies->setAll(companiesJson);

    if (m_hasNewCompanies) {
        companies->setCurrentId(newIds.first());
        // Fixed: the group is the user's e-mail, the key "CompanyProjects" a map from company id
        // (decimal) to the list the main form keeps for that company.
        QSettings settings;
        settings.beginGroup(user->email());
        QVariantMap companyProjects = settings.value(QStringLiteral("CompanyProjects")).toMap();
        for (int id : qAsConst(newIds)) {
            const QString key = QString::number(id);
            companyProjects.insert(key, companyProjects.value(key).toList());
        }
        settings.setValue(QStringLiteral("CompanyProjects"), companyProjects);
        settings.endGroup();
    }

    std::vector<int>& hidden = globals.hiddenProjectIds();
    hidden.clear();
    for (const QJsonValue& id : init.value(QLatin1String("hidden_projects")).toArray())
        hidden.push_back(id.toVariant().toInt());
}

#include "moc_AppInitAPI.cpp"
