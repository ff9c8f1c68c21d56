#include "entities/Ticket.h"

#include "core/Utils.h"
#include "widgets/PixmapCache.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QVariantMap>

namespace {
// Fixed: keys of the cache form in the per-user cache ("thumbPixamp" is what stored caches hold).
const QString kId = QStringLiteral("id");
const QString kIdCompany = QStringLiteral("idCompany");
const QString kIdProject = QStringLiteral("idProject");
const QString kName = QStringLiteral("name");
const QString kTag1 = QStringLiteral("tag1");
const QString kIdUser = QStringLiteral("idUser");
const QString kAuthorName = QStringLiteral("authorName");
const QString kIdAssignedUser = QStringLiteral("idAssignedUser");
const QString kAssigneeName = QStringLiteral("assigneeName");
const QString kIdCategory = QStringLiteral("idCategory");
const QString kCategoryName = QStringLiteral("categoryName");
const QString kPriorityWeight = QStringLiteral("priorityWeight");
const QString kPriorityName = QStringLiteral("priorityName");
const QString kIsBug = QStringLiteral("isBug");
const QString kDtaCreate = QStringLiteral("dtaCreate");
const QString kDtaLastEvent = QStringLiteral("dtaLastEvent");
const QString kStatus = QStringLiteral("status");
const QString kIsOpen = QStringLiteral("isOpen");
const QString kIsRecentlyResolved = QStringLiteral("isRecentlyResolved");
const QString kDescription = QStringLiteral("description");
const QString kThumbUrl = QStringLiteral("thumbUrl");
const QString kThumbSize = QStringLiteral("thumbSize");
const QString kThumbMediumUrl = QStringLiteral("thumbMediumUrl");
const QString kThumbMediumSize = QStringLiteral("thumbMediumSize");
const QString kIsStarred = QStringLiteral("isStarred");
const QString kUnreadEvents = QStringLiteral("unreadEvents");
const QString kSpentTime = QStringLiteral("spentTime");
const QString kSpentTimeBugs = QStringLiteral("spentTimeBugs");
const QString kEstimatedTime = QStringLiteral("estimatedTime");
const QString kPercentDone = QStringLiteral("percentDone");
const QString kIsRead = QStringLiteral("isRead");
const QString kNumber = QStringLiteral("number");
const QString kDevice = QStringLiteral("device");
const QString kThumbPixmap = QStringLiteral("thumbPixamp");

QDateTime serverDateTime(const QJsonValue& value) { return parseServerDateTime(value.toString()); }

// "w" and "h" of an image's "sizes" object; 0 for what is missing.
QSize jsonSize(const QJsonObject& image)
{
    const QJsonObject sizes = image.value(QLatin1String("sizes")).toObject();
    return QSize(sizes.value(QLatin1String("w")).toInt(0),
                 sizes.value(QLatin1String("h")).toInt(0));
}
} // namespace

Ticket::Ticket(QObject* parent) : EntityBase(parent) {}

void Ticket::fromJson(const QJsonObject& object)
{
    // Fixed: the service's JSON keys.
    auto text = [&object](const char* key) { return object.value(QLatin1String(key)).toString(); };
    auto number = [&object](const char* key, int fallback) {
        return object.value(QLatin1String(key)).toInt(fallback);
    };
    auto flag = [&object](const char* key) {
        return object.value(QLatin1String(key)).toBool(false);
    };

    m_id = number("id", -1);
    m_idCompany = number("id_company", -1);
    m_idProject = number("id_project", -1);
    m_name = capitalizeFirst(text("name"));
    m_tag1 = capitalizeFirst(text("tag1"));
    m_idUser = number("id_user", -1);
    m_authorName = text("author_name");
    m_idAssignedUser = number("id_assigned_user", -1);
    m_assigneeName = text("assignee_name");
    m_idCategory = number("id_category", -1);
    m_categoryName = text("category_name");
    m_priorityWeight = number("priority_weight", 0);
    m_priorityName = number("priority_name", 0);
    m_isBug = flag("is_bug");
    m_isBlockDueOn = flag("is_block_due_on");
    m_dtaDueOn = text("dta_due_on");
    m_dtaCreate = serverDateTime(object.value(QLatin1String("dta_create")));
    m_dtaLastEvent = serverDateTime(object.value(QLatin1String("dta_last_event")));
    m_status = text("status");
    m_isOpen = flag("is_open");
    m_isRecentlyResolved = flag("is_recently_resolved");
    m_description = text("description");

    const QJsonObject thumb = object.value(QLatin1String("thumb")).toObject();
    m_thumbUrl = thumb.value(QLatin1String("url")).toString();
    m_thumbSize = jsonSize(thumb);
    const QJsonObject thumbMedium = object.value(QLatin1String("thumb_medium")).toObject();
    m_thumbMediumUrl = thumbMedium.value(QLatin1String("url")).toString();
    m_thumbMediumSize = jsonSize(thumbMedium);

    m_isStarred = flag("is_starred");
    m_unreadEvents = number("unread_events", 0);
    m_spentTime = number("spent_time", 0);
    m_spentTimeBugs = number("spent_time_bugs", 0);
    m_estimatedTime = number("estimated_time", 0);
    m_percentDone = object.value(QLatin1String("percent_done")).toDouble(0.0);
    m_isRead = flag("is_read");
    m_number = number("number", 0);
    m_device = text("device");

    m_watchersExclude.clear();
    const QJsonArray watchers = object.value(QLatin1String("watchersExclude")).toArray();
    for (const QJsonValue& watcher : watchers) {
        const int idUser = watcher.toObject().value(QLatin1String("id_user")).toInt(-1);
        if (idUser != -1)
            m_watchersExclude.append(idUser);
    }

    setPixmap(m_thumbUrl, &m_thumbPixmap);
}

void Ticket::clear()
{
    m_id = -1;
    m_idCompany = -1;
    m_idProject = -1;
    m_idUser = -1;
    m_idAssignedUser = -1;
    m_idCategory = -1;
    m_priorityWeight = 0;
    m_priorityName = 0;
    m_spentTime = 0;
    m_spentTimeBugs = 0;
    m_estimatedTime = 0;
    m_number = 0;
    m_percentDone = 0.0;
    m_unreadEvents = 0;
    m_dtaCreate = QDateTime();
    m_dtaLastEvent = QDateTime();
    m_name.clear();
    m_tag1.clear();
    m_authorName.clear();
    m_assigneeName.clear();
    m_categoryName.clear();
    m_status.clear();
    m_description.clear();
    m_thumbUrl.clear();
    m_thumbMediumUrl.clear();
    m_device.clear();
    m_thumbSize = QSize(-1, -1);
    m_thumbMediumSize = QSize(-1, -1);
    m_isBug = false;
    m_isOpen = false;
    m_isRecentlyResolved = false;
    m_isStarred = false;
    m_isRead = false;
    m_watchersExclude.clear();
}

QVariant Ticket::toVariant() const
{
    QVariantMap map;
    map.insert(kId, m_id);
    map.insert(kIdCompany, m_idCompany);
    map.insert(kIdProject, m_idProject);
    map.insert(kName, m_name);
    map.insert(kTag1, m_tag1);
    map.insert(kIdUser, m_idUser);
    map.insert(kAuthorName, m_authorName);
    map.insert(kIdAssignedUser, m_idAssignedUser);
    map.insert(kAssigneeName, m_assigneeName);
    map.insert(kIdCategory, m_idCategory);
    map.insert(kCategoryName, m_categoryName);
    map.insert(kPriorityWeight, m_priorityWeight);
    map.insert(kPriorityName, m_priorityName);
    map.insert(kIsBug, m_isBug);
    map.insert(kDtaCreate, m_dtaCreate);
    map.insert(kDtaLastEvent, m_dtaLastEvent);
    map.insert(kStatus, m_status);
    map.insert(kIsOpen, m_isOpen);
    map.insert(kIsRecentlyResolved, m_isRecentlyResolved);
    map.insert(kDescription, m_description);
    map.insert(kThumbUrl, m_thumbUrl);
    map.insert(kThumbSize, m_thumbSize);
    map.insert(kThumbMediumUrl, m_thumbMediumUrl);
    map.insert(kThumbMediumSize, m_thumbMediumSize);
    map.insert(kIsStarred, m_isStarred);
    map.insert(kUnreadEvents, m_unreadEvents);
    map.insert(kSpentTime, m_spentTime);
    map.insert(kSpentTimeBugs, m_spentTimeBugs);
    map.insert(kEstimatedTime, m_estimatedTime);
    map.insert(kPercentDone, m_percentDone);
    map.insert(kIsRead, m_isRead);
    map.insert(kNumber, m_number);
    map.insert(kDevice, m_device);
    map.insert(kThumbPixmap, QVariant::fromValue(m_thumbPixmap));
    return map;
}

void Ticket::fromVariant(const QVariant& value)
{
    if (!value.isValid())
        return;
    clear();
    const QVariantMap map = value.toMap();
    m_id = map.value(kId).toInt();
    m_idCompany = map.value(kIdCompany).toInt();
    m_idProject = map.value(kIdProject).toInt();
    m_name = capitalizeFirst(map.value(kName).toString());
    m_tag1 = capitalizeFirst(map.value(kTag1).toString());
    m_idUser = map.value(kIdUser).toInt();
    m_authorName = map.value(kAuthorName).toString();
    m_idAssignedUser = map.value(kIdAssignedUser).toInt();
    m_assigneeName = map.value(kAssigneeName).toString();
    m_idCategory = map.value(kIdCategory).toInt();
    m_categoryName = map.value(kCategoryName).toString();
    m_priorityWeight = map.value(kPriorityWeight).toInt();
    m_priorityName = map.value(kPriorityName).toInt();
    m_isBug = map.value(kIsBug).toBool();
    m_dtaCreate = map.value(kDtaCreate).toDateTime();
    m_dtaLastEvent = map.value(kDtaLastEvent).toDateTime();
    m_status = map.value(kStatus).toString();
    m_isOpen = map.value(kIsOpen).toBool();
    m_isRecentlyResolved = map.value(kIsRecentlyResolved).toBool();
    m_description = map.value(kDescription).toString();
    m_thumbUrl = map.value(kThumbUrl).toString();
    m_thumbSize = map.value(kThumbSize).toSize();
    m_thumbMediumUrl = map.value(kThumbMediumUrl).toString();
    m_thumbMediumSize = map.value(kThumbMediumSize).toSize();
    m_isStarred = map.value(kIsStarred).toBool();
    m_unreadEvents = map.value(kUnreadEvents).toInt();
    m_spentTime = map.value(kSpentTime).toInt();
    m_spentTimeBugs = map.value(kSpentTimeBugs).toInt();
    m_estimatedTime = map.value(kEstimatedTime).toInt();
    m_percentDone = map.value(kPercentDone).toDouble();
    m_isRead = map.value(kIsRead).toBool();
    m_number = map.value(kNumber).toInt();
    m_device = map.value(kDevice).toString();
    m_thumbPixmap = map.value(kThumbPixmap).value<QPixmap>();
    if (!m_thumbUrl.isEmpty() && !m_thumbPixmap.isNull())
        PixmapCache::insert(m_thumbUrl, m_thumbPixmap);
}

void Ticket::setUnreadEvents(int count)
{
    m_unreadEvents = count;
    emit dataUpdated();
}

void Ticket::setIdAssignedUser(int id)
{
    m_idAssignedUser = id;
    emit dataUpdated();
}

void Ticket::setWatchersExclude(const QList<int>& ids)
{
    m_watchersExclude = ids;
    emit dataUpdated();
}

void Ticket::setDtaDueOn(const QString& dtaDueOn)
{
    m_dtaDueOn = dtaDueOn;
    emit dataUpdated();
}

void Ticket::setBlockDueOn(bool blocked)
{
    m_isBlockDueOn = blocked;
    emit dataUpdated();
}

void Ticket::updateFrom(const Ticket& answer)
{
    fromVariant(answer.toVariant());
    m_dtaDueOn = answer.m_dtaDueOn;
    m_isBlockDueOn = answer.m_isBlockDueOn;
    m_watchersExclude = answer.m_watchersExclude;
    emit dataUpdated();
}

void Ticket::setSpentTime(int seconds)
{
    m_spentTime = seconds;
    emit dataUpdated();
}

void Ticket::setSpentTimeBugs(int seconds)
{
    m_spentTimeBugs = seconds;
    emit dataUpdated();
}

void Ticket::decrementUnreadEvents()
{
    if (m_unreadEvents <= 0)
        return;
    --m_unreadEvents;
    emit dataUpdated();
}

#include "moc_Ticket.cpp"
