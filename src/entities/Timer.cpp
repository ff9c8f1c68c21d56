#include "entities/Timer.h"

#include "core/Utils.h"

#include <QJsonValue>
#include <QVariantMap>

namespace {
// Fixed: the service's JSON keys.
const QLatin1String kJsonId("id");
const QLatin1String kJsonIdIssue("id_issue");
const QLatin1String kJsonIdUser("id_user");
const QLatin1String kJsonIdProject("id_project");
const QLatin1String kJsonDtaStart("dta_start");
const QLatin1String kJsonDtaEnd("dta_end");
const QLatin1String kJsonSpentSec("spent_sec");
const QLatin1String kJsonIsBug("is_bug");
const QLatin1String kJsonNote("note");
const QLatin1String kJsonNoteHash("note_hash");

// Fixed: keys of the stored form. Rows of the action queue hold them, so "spendSec" keeps its
// spelling.
const QString kId = QStringLiteral("id");
const QString kIdIssue = QStringLiteral("idIssue");
const QString kIdUser = QStringLiteral("idUser");
const QString kIdProject = QStringLiteral("idProject");
const QString kDtaStart = QStringLiteral("dtaStart");
const QString kDtaEnd = QStringLiteral("dtaEnd");
const QString kSpendSec = QStringLiteral("spendSec");
const QString kIsBug = QStringLiteral("isBug");
const QString kNote = QStringLiteral("note");
const QString kNoteHash = QStringLiteral("noteHash");
} // namespace

Timer::Timer(QObject* parent) : EntityBase(parent) {}

void Timer::fromJson(const QJsonObject& object)
{
    m_id = object.value(kJsonId).toInt(-1);
    m_idIssue = object.value(kJsonIdIssue).toInt(-1);
    m_idUser = object.value(kJsonIdUser).toInt(-1);
    m_idProject = object.value(kJsonIdProject).toInt(-1);
    m_dtaStart = parseServerDateTime(object.value(kJsonDtaStart).toString());
    m_dtaEnd = parseServerDateTime(object.value(kJsonDtaEnd).toString());
    m_spentSec = object.value(kJsonSpentSec).toInt(0);
    m_isBug = object.value(kJsonIsBug).toBool(false);
    m_note = object.value(kJsonNote).toString();
    m_noteHash = object.value(kJsonNoteHash).toString();
}

void Timer::clear()
{
    m_id = -1;
    m_idIssue = -1;
    m_idUser = -1;
    m_idProject = -1;
    m_dtaStart = QDateTime();
    m_dtaEnd = QDateTime();
    m_spentSec = 0;
    m_isBug = false;
    m_note.clear();
    // A cleared record must not keep the hash of the timer it held before.
    m_noteHash.clear();
}

QVariant Timer::toVariant() const
{
    QVariantMap map;
    map.insert(kId, m_id);
    map.insert(kIdIssue, m_idIssue);
    map.insert(kIdUser, m_idUser);
    map.insert(kIdProject, m_idProject);
    map.insert(kDtaStart, m_dtaStart);
    map.insert(kDtaEnd, m_dtaEnd);
    map.insert(kSpendSec, m_spentSec);
    map.insert(kIsBug, m_isBug);
    map.insert(kNote, m_note);
    map.insert(kNoteHash, m_noteHash);
    return map;
}

void Timer::fromVariant(const QVariant& value)
{
    if (!value.isValid())
        return;
    clear();
    const QVariantMap map = value.toMap();
    m_id = map.value(kId).toInt();
    m_idIssue = map.value(kIdIssue).toInt();
    m_idUser = map.value(kIdUser).toInt();
    m_idProject = map.value(kIdProject).toInt();
    m_dtaStart = map.value(kDtaStart).toDateTime();
    m_dtaEnd = map.value(kDtaEnd).toDateTime();
    m_spentSec = map.value(kSpendSec).toInt();
    m_isBug = map.value(kIsBug).toBool();
    m_note = map.value(kNote).toString();
    m_noteHash = map.value(kNoteHash).toString();
}

#include "moc_Timer.cpp"
