#include "comments/UnsettledComments.h"

#include <QDebug>
#include <QTimer>

#include <iterator>

UnsettledComments::UnsettledComments(QObject* parent)
    : QObject(parent)
{
}

void UnsettledComments::add(const CommentSendCheck::Sent& sent, const QString& lost, bool notYet)
{
    remove(sent.ticketId);
    Watch& watch = m_records[sent.ticketId];
    watch.record.sent = sent;
    watch.record.lost = lost;
    watch.record.notYet = notYet;
    const int ticketId = sent.ticketId;
    watch.timer = new QTimer(this);
    watch.timer->setSingleShot(true);
    connect(watch.timer, &QTimer::timeout, this, [this, ticketId] { read(ticketId, false); });
    scheduleRead(ticketId);
}

void UnsettledComments::remove(int ticketId)
{
    auto it = m_records.find(ticketId);
    if (it == m_records.end())
        return;
    delete it->timer;
    if (it->check)
        it->check->deleteLater();
    m_records.erase(it);
}

void UnsettledComments::setForced(int ticketId)
{
    auto it = m_records.find(ticketId);
    if (it != m_records.end())
        it->record.forced = true;
}

bool UnsettledComments::isChecking(int ticketId) const
{
    const auto it = m_records.constFind(ticketId);
    return it != m_records.cend() && it->check;
}

CommentSendCheck* UnsettledComments::checkNow(int ticketId)
{
    return read(ticketId, true);
}

void UnsettledComments::scheduleRead(int ticketId)
{
    auto it = m_records.find(ticketId);
    if (it == m_records.end() || it->record.storedId > 0 || it->tries >= kRetries)
        return;
    constexpr int kSteps = int(std::size(kRetryMs));
    it->timer->start(kRetryMs[qMin(it->tries, kSteps - 1)]);
}

CommentSendCheck* UnsettledComments::read(int ticketId, bool asked)
{
    auto it = m_records.find(ticketId);
    if (it == m_records.end())
        return nullptr;
    it->timer->stop();
    if (it->check) {
        if (!asked || it->asked)
            return it->check;
        // The user's send is answered by a read made after it: one begun earlier may bring an
        // answer the service gave before it could tell.
        it->check->disconnect(this);
        it->check->deleteLater();
        it->check = nullptr;
    }
    ++it->tries;
    it->asked = asked;
    auto* check = new CommentSendCheck(this);
    it->check = check;
    connect(check, &CommentSendCheck::finished, this,
            [this, check, ticketId](CommentSendCheck::Outcome outcome, int commentId) {
                check->deleteLater();
                auto found = m_records.find(ticketId);
                if (found == m_records.end() || found->check != check)
                    return;
                found->check = nullptr;
                const bool byUser = found->asked;
                found->asked = false;
                qInfo() << "UnsettledComments: the comment sent to ticket" << ticketId << "read again:"
                        << (outcome == CommentSendCheck::Outcome::Stored      ? "stored"
                            : outcome == CommentSendCheck::Outcome::NotStored ? "not stored"
                                                                              : "still not known");
                if (outcome == CommentSendCheck::Outcome::Stored)
                    found->record.storedId = commentId;
                else if (outcome == CommentSendCheck::Outcome::Unknown
                         || (outcome == CommentSendCheck::Outcome::NotStored && found->record.notYet && !byUser))
                    scheduleRead(ticketId);
                emit settled(ticketId, outcome, commentId, byUser, check->readFailure());
            });
    check->start(it->record.sent);
    return check;
}
