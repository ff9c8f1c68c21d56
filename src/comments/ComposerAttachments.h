#pragma once

#include "comments/AttachmentData.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>

class AttachWidget;
class CommentCreateAttachmentAPI;
class CommentTextEdit;
class QVBoxLayout;
class SyncButton;

// The attachments of one composer (both composers hold one, through BaseEditor): where each
// file goes, the limits, the listed uploads with their counting, failures and retries, and the
// attachments set aside with drafts.
//
// Routing (`add`): every file is checked first (AttachmentLimits): what is no regular readable
// file (a pipe, socket, device, folder, a file gone or unreadable) or is over 300 MiB is refused
// by `refused`, naming the file and the reason; the check never waits on the file. Pictures and
// videos (.png, .jpg, .jpeg, .mp4) go into the text edit, which uploads them inline; every other
// file is uploaded here and listed with an AttachWidget.
//
// Uploads: each counts once as running and once as ended, whatever its end. One that fails (an
// error, a time-out, a reply that does not describe the file) stays listed as failed, the record
// and its widget saying why, until the user retries or removes it; only the user's own cancel
// removes an attachment quietly. A voice message's file (`removeAfterUpload`) is deleted once
// its upload has an id, and kept until then.
//
// Drafts: `park` sets the listed attachments aside under a ticket (their uploads go on and fill
// their records), `restore` brings them back, `drop` throws them away (aborting their uploads).
//
// GUI thread only; uploads report back in it.
class ComposerAttachments : public QObject
{
    Q_OBJECT
public:
    ComposerAttachments(QWidget* list, QVBoxLayout* layout, CommentTextEdit* edit, SyncButton* sync,
                        QObject* parent = nullptr);
    ~ComposerAttachments() override;

    // Attaches the files in list order (see above).
    void add(const QStringList& files, bool removeAfterUpload);
    // A listed attachment parked with the ticket's draft at once, its upload started; false when
    // the file is refused (`refused` says why).
    bool addToDraft(int ticketId, const QString& path, bool removeAfterUpload);

    // The listed attachments in the order of adding (keys 1, 2, 3, … never reused).
    QMap<int, AttachmentData> records() const;
    bool isEmpty() const { return m_entries.isEmpty(); }
    int count() const { return m_entries.size(); }
    int lastKey() const { return m_counter; }
    // Listed uploads of the composer still running.
    int runningCount() const;
    int failedCount() const;
    QList<AttachWidget*> widgets() const;

    // Removes every listed attachment, aborting running uploads; drafts stay.
    void clear();

    void park(int ticketId);
    void restore(int ticketId);
    void drop(int ticketId);
    void dropAll();
    bool hasParked(int ticketId) const { return m_parked.contains(ticketId); }
    // The record of a parked attachment (tests, the draft's owner).
    QMap<int, AttachmentData> parkedRecords(int ticketId) const;

signals:
    // Attachments came or went: the area, the heights and the controls follow.
    void changed();
    // A listed attachment's widget changed its size.
    void resized();
    // Running uploads started or ended.
    void uploadsChanged();
    void refused(const QString& message);
    // An upload the user is looking at failed: which and why, in plain words.
    void failed(const QString& message);

private:
    struct Entry
    {
        AttachmentData record;
        QPointer<AttachWidget> widget;
        QString path;
        bool removeAfterUpload = false;
        bool running = false;
    };

    int addListed(const QString& path, bool removeAfterUpload, QMap<int, Entry>& into);
    void startUpload(int key, Entry& entry);
    void onFinished(int key, CommentCreateAttachmentAPI* api);
    void onFailed(int key, CommentCreateAttachmentAPI* api);
    void onCancelled(int key);
    void onRetry(int key);
    // The entry of a key, shown or parked; null when gone. `shown` tells which.
    Entry* find(int key, bool* shown = nullptr);
    void setRunning(Entry& entry, bool running, bool shown);
    // Ends an entry that is going: its upload aborted without its handlers, its widget deleted,
    // a voice message's file removed.
    void discard(Entry& entry);

    QWidget* m_list;
    QVBoxLayout* m_layout;
    CommentTextEdit* m_edit;
    SyncButton* m_sync;
    QMap<int, Entry> m_entries;
    QHash<int, QMap<int, Entry>> m_parked;
    int m_counter = 0;
};
