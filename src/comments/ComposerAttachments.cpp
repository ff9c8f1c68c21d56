#include "comments/ComposerAttachments.h"

#include "api/CommentCreateAttachmentAPI.h"
#include "comments/AttachWidget.h"
#include "comments/AttachmentLimits.h"
#include "comments/CommentTextEdit.h"
#include "widgets/ResizeEventFilter.h"
#include "widgets/SyncButton.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QMimeData>
#include <QNetworkReply>
#include <QUrl>
#include <QVBoxLayout>

ComposerAttachments::ComposerAttachments(QWidget* list, QVBoxLayout* layout, CommentTextEdit* edit, SyncButton* sync,
                                         QObject* parent)
    : QObject(parent)
    , m_list(list)
    , m_layout(layout)
    , m_edit(edit)
    , m_sync(sync)
{
}

ComposerAttachments::~ComposerAttachments()
{
    // The widgets go with the list; the uploads must not report to what is gone.
    const auto forget = [this](QMap<int, Entry>& entries) {
        for (Entry& entry : entries) {
            if (CommentCreateAttachmentAPI* api = entry.record.api) {
                disconnect(api, nullptr, this, nullptr);
                if (api->isBusy())
                    api->abort();
                api->deleteLater();
            }
        }
    };
    forget(m_entries);
    for (QMap<int, Entry>& parked : m_parked)
        forget(parked);
}

void ComposerAttachments::add(const QStringList& files, bool removeAfterUpload)
{
    bool listed = false;
    for (const QString& path : files) {
        const QString refusal = AttachmentLimits::refusal(path);
        if (!refusal.isEmpty()) {
            qWarning() << "Skipping attachment file:" << path << refusal;
            emit refused(refusal);
            continue;
        }
        const QFileInfo info(path);
        if (CommentTextEdit::isMediaFileName(info.fileName())) {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(info.absoluteFilePath())});
            m_edit->setFocus(Qt::OtherFocusReason);
            m_edit->insertFromMimeData(&data);
            continue;
        }
        addListed(path, removeAfterUpload, m_entries);
        listed = true;
    }
    if (listed)
        emit changed();
}

bool ComposerAttachments::addToDraft(int ticketId, const QString& path, bool removeAfterUpload)
{
    const QString refusal = AttachmentLimits::refusal(path);
    if (!refusal.isEmpty()) {
        qWarning() << "Skipping attachment file:" << path << refusal;
        emit refused(refusal);
        return false;
    }
    addListed(path, removeAfterUpload, m_parked[ticketId]);
    return true;
}

int ComposerAttachments::addListed(const QString& path, bool removeAfterUpload, QMap<int, Entry>& into)
{
    const int key = ++m_counter;
    Entry entry;
    entry.path = path;
    entry.removeAfterUpload = removeAfterUpload;
    entry.record = AttachmentData(path, nullptr);
    auto* widget = new AttachWidget(entry.record.fileName, {}, m_list, true);
    entry.widget = widget;
    const QPointer<ComposerAttachments> self(this);
    widget->installEventFilter(new ResizeEventFilter(widget, [self](QResizeEvent*) {
        if (self)
            emit self->resized();
        return true;
    }));
    connect(widget, &AttachWidget::cancelled, this, [this, key] {
        // The user's own removal: the next keys go on into the text.
        m_edit->setFocus(Qt::OtherFocusReason);
        onCancelled(key);
    });
    connect(widget, &AttachWidget::retryRequested, this, [this, key] { onRetry(key); });
    Entry& stored = into.insert(key, entry).value();
    if (&into == &m_entries)
        m_layout->addWidget(widget);
    else
        widget->hide();
    startUpload(key, stored);
    return key;
}

void ComposerAttachments::startUpload(int key, Entry& entry)
{
    auto* request = new CommentCreateAttachmentAPI();
    // The service probes media before it answers: longer the bigger the file.
    request->setAnswerWaitFollowsSize(true);
    entry.record.restart(request);
    if (entry.widget)
        entry.widget->setRequest(request);
    connect(request, &BaseAPI::finished, this, [this, key, request] { onFinished(key, request); });
    connect(request, &BaseAPI::error, this, [this, key, request] { onFailed(key, request); });
    m_sync->trackRequest(request);
    bool shown = false;
    find(key, &shown);
    setRunning(entry, true, shown);
    qInfo() << "Sending file:" << entry.path;
    enqueueApiRequest(request, entry.path, QByteArray());
}

ComposerAttachments::Entry* ComposerAttachments::find(int key, bool* shown)
{
    auto found = m_entries.find(key);
    if (found != m_entries.end()) {
        if (shown)
            *shown = true;
        return &found.value();
    }
    for (auto parked = m_parked.begin(); parked != m_parked.end(); ++parked) {
        auto inDraft = parked->find(key);
        if (inDraft != parked->end()) {
            if (shown)
                *shown = false;
            return &inDraft.value();
        }
    }
    return nullptr;
}

void ComposerAttachments::setRunning(Entry& entry, bool running, bool shown)
{
    if (entry.running == running)
        return;
    entry.running = running;
    if (!shown)
        return;
    qDebug() << (running ? "BaseEditor::attachmentUploadingStarted" : "BaseEditor::attachmentUploadingFinished")
             << runningCount();
    emit uploadsChanged();
}

void ComposerAttachments::onFinished(int key, CommentCreateAttachmentAPI* api)
{
    api->deleteLater();
    bool shown = false;
    Entry* entry = find(key, &shown);
    // Removed while its reply was on the way, or an earlier try's late reply.
    if (!entry || entry->record.api != api)
        return;
    qInfo() << "File successfully attached" << entry->path;
    entry->record.readJson(api->commentFile());
    setRunning(*entry, false, shown);
    if (!entry->record.isUploaded()) {
        // Nothing a comment could name: a failure, which the user can try again.
        const QString reason = tr("the service did not describe the uploaded file");
        qWarning() << "ComposerAttachments: upload reply without file id or address" << entry->path;
        entry->record.fail(reason);
        if (entry->widget)
            entry->widget->setFailed(reason);
        if (shown)
            emit failed(tr("%1 could not be uploaded: %2.").arg(entry->record.fileName, reason));
        return;
    }
    // A voice message's file is ours: it goes once the service holds it.
    if (entry->removeAfterUpload && !QFile::remove(entry->path) && QFileInfo::exists(entry->path))
        qWarning() << "ComposerAttachments: uploaded file not removed" << entry->path;
    if (!entry->widget)
        return;
    AttachmentData& record = entry->record;
    entry->widget->setUploadFinished(record.mimeType);
    if (record.isVideo)
        entry->widget->updateVideo(record.url, record.mediumUrl, record.fileName);
    else if (record.isImage)
        entry->widget->updateVideo(record.url, record.mediumUrl, QString());
}

void ComposerAttachments::onFailed(int key, CommentCreateAttachmentAPI* api)
{
    api->deleteLater();
    bool shown = false;
    Entry* entry = find(key, &shown);
    if (!entry || entry->record.api != api)
        return;
    const int error = api->networkError();
    const QString message = api->errorMessage();
    qInfo() << "File attaching failed" << entry->path << "error code:"
            << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error)
            << "status code:" << api->statusCode() << message;
    setRunning(*entry, false, shown);
    // Someone else's cancel (the widget going): as the user's own, quietly.
    if (api->wasAborted()) {
        onCancelled(key);
        return;
    }
    const QString reason = AttachmentData::failureOf(*api);
    entry->record.fail(reason);
    if (entry->widget)
        entry->widget->setFailed(reason);
    if (shown)
        emit failed(tr("%1 could not be uploaded: %2.").arg(entry->record.fileName, reason));
}

void ComposerAttachments::onCancelled(int key)
{
    Entry entry;
    bool shown = true;
    if (m_entries.contains(key)) {
        entry = m_entries.take(key);
    } else {
        shown = false;
        bool found = false;
        for (QMap<int, Entry>& parked : m_parked) {
            if (parked.contains(key)) {
                entry = parked.take(key);
                found = true;
                break;
            }
        }
        if (!found)
            return;
    }
    // The widget closes and deletes itself.
    if (entry.widget)
        disconnect(entry.widget, nullptr, this, nullptr);
    entry.widget = nullptr;
    const bool wasRunning = entry.running;
    discard(entry);
    if (shown) {
        if (wasRunning)
            emit uploadsChanged();
        emit changed();
    }
}

void ComposerAttachments::onRetry(int key)
{
    bool shown = false;
    Entry* entry = find(key, &shown);
    if (!entry || entry->running)
        return;
    const QString reason = AttachmentLimits::reason(entry->path);
    if (!reason.isEmpty()) {
        entry->record.fail(reason);
        if (entry->widget)
            entry->widget->setFailed(reason);
        emit refused(AttachmentLimits::refusal(entry->path));
        return;
    }
    startUpload(key, *entry);
}

void ComposerAttachments::discard(Entry& entry)
{
    if (CommentCreateAttachmentAPI* api = entry.record.api) {
        disconnect(api, nullptr, this, nullptr);
        if (api->isBusy())
            api->abort();
        api->deleteLater();
        entry.record.api = nullptr;
    }
    if (entry.widget) {
        disconnect(entry.widget, nullptr, this, nullptr);
        delete entry.widget.data();
    }
    // Our own recording, not sent: nobody needs it any more.
    if (entry.removeAfterUpload && QFileInfo::exists(entry.path))
        QFile::remove(entry.path);
    entry.running = false;
}

QMap<int, AttachmentData> ComposerAttachments::records() const
{
    QMap<int, AttachmentData> records;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        records.insert(it.key(), it->record);
    return records;
}

QMap<int, AttachmentData> ComposerAttachments::parkedRecords(int ticketId) const
{
    QMap<int, AttachmentData> records;
    const QMap<int, Entry> parked = m_parked.value(ticketId);
    for (auto it = parked.cbegin(); it != parked.cend(); ++it)
        records.insert(it.key(), it->record);
    return records;
}

int ComposerAttachments::runningCount() const
{
    int running = 0;
    for (const Entry& entry : m_entries)
        running += entry.running;
    return running;
}

int ComposerAttachments::failedCount() const
{
    int failed = 0;
    for (const Entry& entry : m_entries)
        failed += entry.record.failed;
    return failed;
}

QList<AttachWidget*> ComposerAttachments::widgets() const
{
    QList<AttachWidget*> widgets;
    for (const Entry& entry : m_entries) {
        if (entry.widget)
            widgets << entry.widget;
    }
    return widgets;
}

void ComposerAttachments::clear()
{
    const bool hadRunning = runningCount() > 0;
    const bool had = !m_entries.isEmpty();
    QMap<int, Entry> entries;
    entries.swap(m_entries);
    for (Entry& entry : entries)
        discard(entry);
    if (hadRunning)
        emit uploadsChanged();
    if (had)
        emit changed();
}

void ComposerAttachments::park(int ticketId)
{
    drop(ticketId);
    if (m_entries.isEmpty())
        return;
    const bool hadRunning = runningCount() > 0;
    QMap<int, Entry>& parked = m_parked[ticketId];
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->widget) {
            m_layout->removeWidget(it->widget);
            it->widget->hide();
        }
        parked.insert(it.key(), it.value());
    }
    m_entries.clear();
    if (hadRunning)
        emit uploadsChanged();
    emit changed();
}

void ComposerAttachments::restore(int ticketId)
{
    const auto found = m_parked.find(ticketId);
    if (found == m_parked.end())
        return;
    const QMap<int, Entry> parked = found.value();
    m_parked.erase(found);
    for (auto it = parked.cbegin(); it != parked.cend(); ++it) {
        m_entries.insert(it.key(), it.value());
        if (it->widget) {
            m_layout->addWidget(it->widget);
            it->widget->show();
        }
    }
    emit uploadsChanged();
    emit changed();
}

void ComposerAttachments::drop(int ticketId)
{
    QMap<int, Entry> parked = m_parked.take(ticketId);
    for (Entry& entry : parked)
        discard(entry);
}

void ComposerAttachments::dropAll()
{
    const QList<int> tickets = m_parked.keys();
    for (int ticketId : tickets)
        drop(ticketId);
}
