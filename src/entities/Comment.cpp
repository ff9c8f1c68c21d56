#include "entities/Comment.h"

#include "core/Utils.h"
#include "entities/CommentFile.h"

#include <QJsonArray>
#include <QJsonValue>

namespace {
QDateTime serverDateTime(const QJsonValue& value) { return parseServerDateTime(value.toString()); }
} // namespace

Comment::Comment(QObject* parent) : EntityBase(parent), m_files(CommentFile::makeNew)
{
    // Any change of the file list or of one file repaints the comment's row. `beforeAllUpdated`
    // is left out: the row changes once the new files are there.
    connect(&m_files, &EntityCollection::allUpdated, this, &EntityBase::dataUpdated);
    connect(&m_files, &EntityCollection::entityUpdated, this, &EntityBase::dataUpdated);
    connect(&m_files, &EntityCollection::appendNewDataBegin, this, &EntityBase::dataUpdated);
    connect(&m_files, &EntityCollection::appendNewDataEnd, this, &EntityBase::dataUpdated);
}

// Fixed: the service's JSON keys of a comment.
void Comment::fromJson(const QJsonObject& object)
{
    m_id = object.value(QLatin1String("id")).toInt(-1);
    m_json = object;
    m_text.clear();
    m_textKept = false;
    // The object holds every starred section: a comment filled again must not keep stale or
    // doubled names (a doubled one would stay starred after one toggle).
    m_starredSections.clear();
    const QJsonArray sections = object.value(QLatin1String("sections")).toArray();
    for (const QJsonValue& section : sections)
        m_starredSections.append(section.toVariant().toString());
    setPixmap(authorAvatar(), &m_avatarPixmap);
    m_files.setAll(object.value(QLatin1String("comment_files")).toArray());
}

void Comment::clear()
{
    m_id = -1;
    m_json = QJsonObject();
    m_text.clear();
    m_textKept = false;
    m_files.clearAll();
}

QVariant Comment::toVariant() const
{
    return QVariant(m_json);
}

void Comment::fromVariant(const QVariant& value)
{
    if (!value.isValid())
        return;
    m_json = value.toJsonObject();
    m_text.clear();
    m_textKept = false;
    // The id comes back with the object: a restored comment without it would be left out of
    // the next cache form of its collection, and lookups by id would miss it.
    m_id = m_json.value(QLatin1String("id")).toInt(-1);
}

int Comment::idIssue() const
{
    return m_json.value(QLatin1String("id_issue")).toInt(-1);
}

QString Comment::text() const
{
    if (!m_textKept) {
        m_text = m_json.value(QLatin1String("text")).toString();
        m_textKept = true;
    }
    return m_text;
}

void Comment::takeText(const QString& text)
{
    m_text = text;
    m_textKept = true;
}

int Comment::type() const
{
    const QString type = m_json.value(QLatin1String("type")).toString();
    if (type == QLatin1String("simple"))
        return kTypeSimple;
    if (type == QLatin1String("system"))
        return kTypeSystem;
    return kTypeOther;
}

int Comment::depth() const
{
    return m_json.value(QLatin1String("depth")).toInt(1);
}

QString Comment::authorName() const
{
    return m_json.value(QLatin1String("author_name")).toString();
}

QString Comment::authorAvatar() const
{
    return m_json.value(QLatin1String("author_avatar")).toString();
}

bool Comment::isRead() const
{
    return m_json.value(QLatin1String("is_read")).toBool(false);
}

QDateTime Comment::dtaCreate() const
{
    return serverDateTime(m_json.value(QLatin1String("dta_create")));
}

int Comment::idUser() const
{
    return m_json.value(QLatin1String("id_user")).toInt(-1);
}

bool Comment::isActive() const
{
    return m_json.value(QLatin1String("is_active")).toBool(false);
}

bool Comment::isEdited() const
{
    return m_json.value(QLatin1String("is_edited")).toBool(false);
}

int Comment::seenByCount() const
{
    return m_json.value(QLatin1String("seen_by")).toArray().size();
}

void Comment::setIsRead(bool read)
{
    m_json.insert(QLatin1String("is_read"), read);
}

bool Comment::isSectionStarred(const QString& name) const
{
    return m_starredSections.contains(name);
}

void Comment::toggleSectionStarred(const QString& name)
{
    const int index = m_starredSections.indexOf(name);
    if (index >= 0)
        m_starredSections.removeAt(index);
    else
        m_starredSections.append(name);
}

#include "moc_Comment.cpp"
