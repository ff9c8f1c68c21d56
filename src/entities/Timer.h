#pragma once

#include "entities/EntityBase.h"

#include <QDateTime>
#include <QString>

// One tracked interval as the service knows it: who tracked it, on which ticket and project,
// from when to when, for how many seconds, whether as bug work, and its note. The work timer
// keeps one for the running interval and the action queue stores them in its rows. Dates are
// UTC. GUI thread only.
class Timer : public EntityBase
{
    Q_OBJECT
public:
    explicit Timer(QObject* parent = nullptr);

    static EntityBase* makeNew(QObject* parent) { return new Timer(parent); }

    // Missing or mistyped members read as their defaults; a date that is not
    // "yyyy-MM-dd HH:mm:ss" reads as invalid. Emits nothing.
    void fromJson(const QJsonObject& object) override;
    // Ids to -1, dates invalid, seconds 0, not a bug, empty note and note hash.
    void clear() override;
    QVariant toVariant() const override;
    // A missing key reads as 0, false, empty or an invalid date (a form without "id" gives id 0).
    void fromVariant(const QVariant& value) override;

    bool isNew() const { return m_id == -1; }

    int idIssue() const { return m_idIssue; }
    void setIdIssue(int id) { m_idIssue = id; }
    int idUser() const { return m_idUser; }
    void setIdUser(int id) { m_idUser = id; }
    int idProject() const { return m_idProject; }
    void setIdProject(int id) { m_idProject = id; }
    QDateTime dtaStart() const { return m_dtaStart; }
    void setDtaStart(const QDateTime& date) { m_dtaStart = date; }
    QDateTime dtaEnd() const { return m_dtaEnd; }
    void setDtaEnd(const QDateTime& date) { m_dtaEnd = date; }
    int spentSec() const { return m_spentSec; }
    void setSpentSec(int seconds) { m_spentSec = seconds; }
    bool isBug() const { return m_isBug; }
    void setIsBug(bool isBug) { m_isBug = isBug; }
    QString note() const { return m_note; }
    void setNote(const QString& note) { m_note = note; }
    QString noteHash() const { return m_noteHash; }
    void setNoteHash(const QString& hash) { m_noteHash = hash; }

private:
    int m_idIssue = -1;
    int m_idUser = -1;
    int m_idProject = -1;
    QDateTime m_dtaStart;
    QDateTime m_dtaEnd;
    int m_spentSec = 0;
    bool m_isBug = false;
    QString m_note;
    QString m_noteHash;
};
