#include "comments/CommentTextEdit.h"

#include "api/BaseAPI.h"
#include "api/CommentCreateAttachmentAPI.h"
#include "comments/AttachDocumentObject.h"
#include "comments/AttachDocumentObjectLine.h"
#include "comments/AttachWidget.h"
#include "comments/AttachmentLimits.h"
#include "comments/CommentHtmlWriter.h"
#include "core/ScreenUtils.h"
#include "shell/MainWindow.h"
#include "widgets/ResizeEventFilter.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QThreadPool>
#include <QDebug>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QNetworkReply>
#include <QPainter>
#include <QScreen>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QWindow>

#include <algorithm>

namespace {

QKeySequence sequence(const char* text)
{
    return QKeySequence(QString::fromLatin1(text), QKeySequence::NativeText);
}

} // namespace

CommentTextEdit::CommentTextEdit(QWidget* parent)
    : QTextEdit(parent)
    , m_sendKeySequence(sequence("Ctrl+Enter"))
    , m_attachObject(new AttachDocumentObject(this))
    , m_lineObject(new AttachDocumentObjectLine(this))
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document()->setDocumentMargin(0);
    connect(this, &QTextEdit::textChanged, this, &CommentTextEdit::adjustSize);
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &CommentTextEdit::onFocusWindowChanged);
    document()->documentLayout()->registerHandler(ATTACH_OBJECT_TYPE, m_attachObject);
    connect(document(), &QTextDocument::contentsChange, this, [this](int from, int removed, int added) {
        m_attachObject->trackChange(document(), from, removed, added);
    });
    document()->documentLayout()->registerHandler(LINE_OBJECT_TYPE, m_lineObject);
}

CommentTextEdit::~CommentTextEdit()
{
    // The previews go after this body, with the edit's widget: nothing of them or of their
    // uploads (aborted as they go) may call back into an edit half gone.
    const QList<AttachWidget*> widgets = findChildren<AttachWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (AttachWidget* widget : widgets) {
        disconnect(widget, nullptr, this, nullptr);
        if (CommentCreateAttachmentAPI* api = widget->api()) {
            disconnect(api, nullptr, this, nullptr);
            api->deleteLater();
        }
    }
    m_uploads.clear();
    m_parked.clear();
    m_sources.clear();
    m_attachObject->positions().clear();
    disconnect(document(), nullptr, this, nullptr);
}

QList<AttachWidget*> CommentTextEdit::attachWidgets() const
{
    QList<AttachWidget*> widgets;
    for (QWidget* widget : m_attachObject->positions().keys()) {
        if (auto* attach = qobject_cast<AttachWidget*>(widget))
            widgets << attach;
    }
    return widgets;
}

void CommentTextEdit::setPlaceholder(const QString& text, int fontStyle, const QColor& color)
{
    m_placeholder = text;
    m_placeholderStyle = quint8(fontStyle & 0xff);
    m_placeholderColor = color;
}

bool CommentTextEdit::isMediaFileName(const QString& fileName)
{
    for (const char* suffix : {".mp4", ".jpeg", ".jpg", ".png"}) {
        if (fileName.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

void CommentTextEdit::adjustSize()
{
    int height = int(document()->size().height());
    height = std::min(height, m_maximumTextHeight);
    height = std::max(height, m_minimumTextHeight);
    height = std::min(height, kNoHeight);
    setFixedHeight(height);
    emit heightChanged(height);
}

void CommentTextEdit::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    adjustSize();
}

void CommentTextEdit::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    const bool plainMode = m_sendKeySequence.matches(sequence("Enter")) == QKeySequence::ExactMatch
                           || m_sendKeySequence.matches(sequence("Return")) == QKeySequence::ExactMatch;
    const bool controlMode = m_sendKeySequence.matches(sequence("Ctrl+Enter")) == QKeySequence::ExactMatch;

    bool send = plainMode && enter && (modifiers & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (controlMode) {
        send = false;
        if (enter) {
            if (modifiers == Qt::ControlModifier) {
                event->accept();
                if (!event->isAutoRepeat())
                    emit editFinished();
                return;
            }
            send = modifiers == (Qt::ControlModifier | Qt::KeypadModifier);
        }
    }
    // A new paragraph, not a line separator.
    if (enter && (modifiers == Qt::ShiftModifier || modifiers == (Qt::ShiftModifier | Qt::KeypadModifier)))
        event->setModifiers(Qt::NoModifier);
    if (key == Qt::Key_Backtab && (modifiers & ~Qt::KeypadModifier) == Qt::ShiftModifier) {
        event->accept();
        emit backTabPressed();
        return;
    }
    if (send) {
        // A held send key repeats: one press, one send.
        event->accept();
        if (!event->isAutoRepeat())
            emit editFinished();
        return;
    }

    // What a key would add past the text limit is not taken.
    const QString typed = event->text();
    const bool adds = enter || (!typed.isEmpty() && typed.at(0).isPrint());
    if (adds && !isReadOnly() && !fitsText(enter ? 1 : typed.size())) {
        event->accept();
        emit refused(AttachmentLimits::textRefusal());
        return;
    }

    const QHash<QWidget*, int>& positions = m_attachObject->positions();
    if (!positions.isEmpty()) {
        QTextCursor cursor = textCursor();
        const auto isObject = [&](int position) {
            for (auto it = positions.cbegin(); it != positions.cend(); ++it) {
                if (it.value() == position && AttachDocumentObject::isObjectOf(document(), position, it.key()))
                    return true;
            }
            return false;
        };
        QTextCursor::MoveOperation move = QTextCursor::NoMove;
        switch (key) {
        case Qt::Key_Right: move = QTextCursor::Right; break;
        case Qt::Key_Down: move = QTextCursor::Down; break;
        case Qt::Key_Left: move = QTextCursor::Left; break;
        case Qt::Key_Up: move = QTextCursor::Up; break;
        default: break;
        }
        if (move != QTextCursor::NoMove) {
            // The base handling moves once more, past the object.
            cursor.movePosition(move, QTextCursor::MoveAnchor);
            if (isObject(cursor.position()))
                setTextCursor(cursor);
        } else if (key == Qt::Key_Delete && !cursor.hasSelection()) {
            cursor.movePosition(QTextCursor::Right);
            if (isObject(cursor.position())) {
                cursor.select(QTextCursor::BlockUnderCursor);
                if (cursor.hasSelection())
                    cursor.removeSelectedText();
                else
                    cursor.deleteChar();
                event->accept();
                return;
            }
        }
    }
    QTextEdit::keyPressEvent(event);
}

void CommentTextEdit::paintEvent(QPaintEvent* event)
{
    QTextEdit::paintEvent(event);
    if (!document()->toPlainText().isEmpty() || !placeholderText().isEmpty() || m_placeholder.isEmpty())
        return;
    QPainter painter(viewport());
    painter.setPen(m_placeholderColor);
    QFont font = painter.font();
    font.setStyle(QFont::Style(m_placeholderStyle));
    font.setFamily(QStringLiteral("Arial"));
    font.setWeight(QFont::Normal);
    painter.setFont(font);
    const int margin = int(document()->documentMargin());
    painter.drawText(viewport()->rect().adjusted(margin, margin, -margin, -margin), Qt::AlignTop | Qt::TextWordWrap,
                     m_placeholder);
}

void CommentTextEdit::clearAll()
{
    ++m_rewriting;
    setUpdatesEnabled(false);
    // Records and table go first: deleting a widget aborts its upload, whose handler then finds
    // nothing left to remove.
    for (auto it = m_uploads.cbegin(); it != m_uploads.cend(); ++it)
        m_sources.remove(it.key());
    m_uploads.clear();
    const QList<QWidget*> widgets = m_attachObject->positions().keys();
    m_attachObject->positions().clear();
    QTextEdit::clear();
    qDeleteAll(widgets);
    setUpdatesEnabled(true);
    --m_rewriting;
}

AttachmentData* CommentTextEdit::recordOf(int id)
{
    auto current = m_uploads.find(id);
    if (current != m_uploads.end())
        return &current.value();
    for (Parked& parked : m_parked) {
        auto found = parked.uploads.find(id);
        if (found != parked.uploads.end())
            return &found.value();
    }
    return nullptr;
}

void CommentTextEdit::park(int key)
{
    dropParked(key);
    const QList<QWidget*> widgets = m_attachObject->positions().keys();
    if (document()->isEmpty() && widgets.isEmpty())
        return;
    ++m_rewriting;
    setUpdatesEnabled(false);
    Parked parked;
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    parked.text = all.selection();
    parked.cursor = textCursor().position();
    parked.uploads = m_uploads;
    m_uploads.clear();
    for (QWidget* widget : widgets) {
        if (auto* attach = qobject_cast<AttachWidget*>(widget))
            parked.widgets << attach;
        widget->hide();
    }
    // The widgets are no longer this document's: its edits must not move or hide them.
    m_attachObject->positions().clear();
    QTextEdit::clear();
    // Undo must not bring another draft's objects into this text.
    document()->setUndoRedoEnabled(false);
    document()->setUndoRedoEnabled(true);
    setUpdatesEnabled(true);
    --m_rewriting;
    m_parked.insert(key, parked);
    adjustSize();
}

bool CommentTextEdit::restoreParked(int key)
{
    const auto found = m_parked.find(key);
    if (found == m_parked.end())
        return false;
    const Parked parked = found.value();
    m_parked.erase(found);
    clearAll();
    ++m_rewriting;
    setUpdatesEnabled(false);
    for (auto it = parked.uploads.cbegin(); it != parked.uploads.cend(); ++it)
        m_uploads.insert(it.key(), it.value());
    QTextCursor cursor(document());
    cursor.insertFragment(parked.text);
    removeDeadObjects();
    document()->setUndoRedoEnabled(false);
    document()->setUndoRedoEnabled(true);
    cursor.setPosition(qBound(0, parked.cursor, document()->characterCount() - 1));
    setTextCursor(cursor);
    setUpdatesEnabled(true);
    --m_rewriting;
    adjustSize();
    return true;
}

void CommentTextEdit::dropParked(int key)
{
    QList<Parked> dropped;
    if (key == -1) {
        dropped = m_parked.values();
        m_parked.clear();
    } else if (m_parked.contains(key)) {
        dropped << m_parked.take(key);
    }
    // The records are gone first: deleting a widget aborts its upload, whose handler then finds
    // nothing to fill.
    for (const Parked& parked : qAsConst(dropped)) {
        for (auto it = parked.uploads.cbegin(); it != parked.uploads.cend(); ++it)
            m_sources.remove(it.key());
        for (const QPointer<AttachWidget>& widget : parked.widgets)
            delete widget.data();
    }
}

void CommentTextEdit::removeDeadObjects()
{
    const QString objectChar(QChar(QChar::ObjectReplacementCharacter));
    QTextCursor found = document()->find(objectChar, 0);
    while (!found.isNull()) {
        const int position = found.position();
        found.clearSelection();
        const QTextCharFormat format = found.charFormat();
        if (format.objectType() == ATTACH_OBJECT_TYPE && !AttachDocumentObject::widgetOf(format)) {
            found.select(QTextCursor::BlockUnderCursor);
            if (found.hasSelection())
                found.removeSelectedText();
            else
                found.deleteChar();
            found = document()->find(objectChar, found.position());
            continue;
        }
        found = document()->find(objectChar, position);
    }
}

int CommentTextEdit::pendingUploads() const
{
    int pending = 0;
    for (AttachWidget* widget : attachWidgets()) {
        const auto record = m_uploads.constFind(widget->id());
        if (record != m_uploads.cend() && !record->isUploaded() && objectPosition(widget) >= 0)
            ++pending;
    }
    return pending;
}

int CommentTextEdit::failedUploads() const
{
    int failed = 0;
    for (AttachWidget* widget : attachWidgets()) {
        const auto record = m_uploads.constFind(widget->id());
        if (record != m_uploads.cend() && record->failed && objectPosition(widget) >= 0)
            ++failed;
    }
    return failed;
}

QString CommentTextEdit::toCommentHtml()
{
    ++m_rewriting;
    setUpdatesEnabled(false);
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    const QTextDocumentFragment kept = all.selection();
    QTextCursor start(document());
    setTextCursor(start);

    const QString objectChar(QChar(QChar::ObjectReplacementCharacter));
    QMap<QString, QString> snippets;
    QTextCursor found = document()->find(objectChar, 0);
    while (!found.isNull()) {
        found.clearSelection();
        const QTextCharFormat format = found.charFormat();
        auto* widget = qobject_cast<AttachWidget*>(AttachDocumentObject::widgetOf(format));
        const auto record = widget ? m_uploads.constFind(widget->id()) : m_uploads.cend();
        const bool attachment = record != m_uploads.cend() && widget->id() != -1 && record->isUploaded();
        const bool rule = !attachment && format.property(LINE_MARKER_PROPERTY).toInt() != 0;
        if (attachment || rule) {
            found.select(QTextCursor::BlockUnderCursor);
            if (found.hasSelection())
                found.removeSelectedText();
            else
                found.deleteChar();
            found.clearSelection();
            if (attachment) {
                const QString caption = widget->caption();
                QString snippet;
                if (record->isImage)
                    snippet = CommentHtmlWriter::imageHtml(*record, caption, true);
                else if (record->isVideo)
                    snippet = CommentHtmlWriter::videoHtml(*record, caption, true);
                const QString key = CommentHtmlWriter::key(widget->id());
                snippets.insert(key, snippet);
                // The key keeps a paragraph of its own: joined to the text before it, that
                // text would land outside any section.
                if (found.block().length() > 1)
                    found.insertBlock();
                found.insertText(key, QTextCharFormat());
            } else {
                found.insertHtml(QStringLiteral("<hr />"));
            }
            // Nothing before this point holds an object any more: the search goes on from here.
            const int next = found.position();
            found.setPosition(0);
            setTextCursor(found);
            found.setPosition(next);
        }
        found = document()->find(objectChar, found.position());
    }

    const QString html = toHtml();

    setPlainText(QString());
    QTextCursor restore = textCursor();
    restore.insertFragment(kept);
    setTextCursor(restore);
    setUpdatesEnabled(true);
    --m_rewriting;
    return CommentHtmlWriter::finish(html, snippets);
}

void CommentTextEdit::insertFromMimeData(const QMimeData* source)
{
    if (source->hasUrls()) {
        QStringList files;
        const QList<QUrl> urls = source->urls();
        for (const QUrl& url : urls) {
            if (!url.isValid()) {
                qWarning() << "CommentTextEdit::insertFromMimeData: URL INVALID " << url;
                continue;
            }
            const QString name = url.fileName(QUrl::FullyDecoded);
            if (isMediaFileName(name)) {
                // Only the user's own files are uploaded; an address elsewhere has no file here.
                if (!url.isLocalFile()) {
                    qInfo() << "CommentTextEdit::insertFromMimeData: not a local file, not uploaded:"
                            << url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
                    continue;
                }
                const QString path = url.toLocalFile();
                const QString refusal = AttachmentLimits::refusal(path);
                if (!refusal.isEmpty()) {
                    qWarning() << "CommentTextEdit: not attached" << path << refusal;
                    emit refused(refusal);
                    continue;
                }
                insertAttachment(name, path, QByteArray());
            } else if (url.isLocalFile()) {
                files << url.toLocalFile();
            }
        }
        if (!files.isEmpty())
            emit attachFilesRequested(files);
        return;
    }
    if (source->hasText()) {
        const QString text = source->text();
        if (!fitsText(text.size())) {
            qInfo() << "CommentTextEdit: a text of" << text.size() << "characters not inserted, over the limit";
            emit refused(AttachmentLimits::textRefusal());
            return;
        }
        textCursor().insertText(text);
        return;
    }
    const QStringList formats = source->formats();
    if (source->hasImage()
        || std::any_of(formats.cbegin(), formats.cend(), [](const QString& f) { return f.startsWith(QLatin1String("image/")); }))
        insertPicture(source);
}

bool CommentTextEdit::fitsText(int added) const
{
    const QTextCursor cursor = textCursor();
    const qint64 length = qint64(document()->characterCount()) - 1 - (cursor.selectionEnd() - cursor.selectionStart());
    return length + added <= AttachmentLimits::kMaxTextLength;
}

void CommentTextEdit::insertPicture(const QMimeData* source)
{
    const QString name = QStringLiteral("screenshot_%1").arg(m_uploadCounter + 1);
    // Encoded data is decoded off the GUI thread, PNG first; here only its header is read.
    QByteArray bytes;
    QByteArray format;
    QStringList formats = source->formats();
    std::stable_partition(formats.begin(), formats.end(),
                          [](const QString& f) { return f == QLatin1String("image/png"); });
    const auto encoded = std::find_if(formats.cbegin(), formats.cend(),
                                      [](const QString& f) { return f.startsWith(QLatin1String("image/")); });
    if (encoded != formats.cend()) {
        // One format is asked for, PNG first. Another program encodes a picture only when asked,
        // while the clipboard waits 5 s at most: one too large to encode in that time would be
        // waited for once per format it offers, and once more as image data, minutes in all.
        bytes = source->data(*encoded);
        format = encoded->mid(6).toLatin1();
        if (bytes.isEmpty()) {
            qWarning() << "CommentTextEdit: a pasted picture did not arrive as" << *encoded;
            emit refused(tr("%1 cannot be attached: the program it was copied from did not hand it over "
                            "in time (a very large picture takes too long).")
                             .arg(name));
            return;
        }
    }
    QImage image;
    QSize size;
    if (bytes.isEmpty()) {
        image = qvariant_cast<QImage>(source->imageData());
        size = image.size();
    } else {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, format);
        size = reader.size();
    }
    const QString refusal = AttachmentLimits::pictureRefusal(name, size);
    if (!refusal.isEmpty()) {
        qWarning() << "CommentTextEdit: a pasted picture not attached:" << size;
        emit refused(refusal);
        return;
    }
    const int id = insertAttachment(name, QString(), QByteArray(), true);
    const QPointer<CommentTextEdit> self(this);
    QThreadPool::globalInstance()->start([self, id, image, bytes, format]() mutable {
        QString error;
        if (image.isNull()) {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer, format);
            const QSize size = reader.size();
            if (!size.isValid() || qint64(size.width()) * size.height() > AttachmentLimits::kMaxPicturePixels)
                error = QCoreApplication::translate("CommentTextEdit", "the picture cannot be read");
            else
                image = reader.read();
            if (image.isNull() && error.isEmpty())
                error = reader.errorString();
        }
        bytes.clear();
        QByteArray png;
        if (!image.isNull()) {
            QBuffer out(&png);
            out.open(QIODevice::WriteOnly);
            if (!image.save(&out, "PNG", -1))
                error = QCoreApplication::translate("CommentTextEdit", "the picture could not be encoded");
            image = QImage();
        }
        if (error.isEmpty() && png.size() > AttachmentLimits::kMaxFileSize)
            error = QCoreApplication::translate("CommentTextEdit", "it is over 300 MB as PNG");
        QMetaObject::invokeMethod(
            qApp,
            [self, id, png, error] {
                if (self)
                    self->onPicturePrepared(id, png, error);
            },
            Qt::QueuedConnection);
    });
}

void CommentTextEdit::onPicturePrepared(int id, const QByteArray& png, const QString& error)
{
    AttachmentData* record = recordOf(id);
    const QPointer<AttachWidget> widget = widgetOf(id);
    // Removed while it was being made ready.
    if (!record || !widget)
        return;
    if (!error.isEmpty()) {
        qWarning() << "CommentTextEdit: a pasted picture could not be prepared:" << error;
        const QString name = record->fileName;
        removeAttachment(id, widget);
        emit refused(tr("%1 cannot be attached: %2.").arg(name, error));
        return;
    }
    m_sources.insert(id, Source{QString(), png});
    startUpload(id, widget);
}

AttachWidget* CommentTextEdit::widgetOf(int id) const
{
    const QList<AttachWidget*> widgets = findChildren<AttachWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (AttachWidget* widget : widgets) {
        if (widget->id() == id)
            return widget;
    }
    return nullptr;
}

int CommentTextEdit::insertAttachment(const QString& name, const QString& path, const QByteArray& data, bool preparing)
{
    const int id = ++m_uploadCounter;
    m_uploads.insert(id, AttachmentData(name, nullptr));
    m_sources.insert(id, Source{path, data});
    auto* created = new AttachWidget(m_uploads.value(id).fileName, {}, this, false);
    const QPointer<AttachWidget> widget(created);

    QTextCursor cursor = textCursor();
    created->setText(cursor.selectedText());
    cursor.insertText(QStringLiteral("\r\n"));
    cursor.beginEditBlock();
    created->setId(id);
    const qreal pageWidth = document()->pageSize().width();
    const int width = int(pageWidth > 0 ? pageWidth : document()->size().width());
    created->setHintWidth(width);
    created->setMinimumWidth(width);
    cursor.insertText(QString(QChar(QChar::ObjectReplacementCharacter)), AttachDocumentObject::createFormat(created));

    connect(created, &AttachWidget::lostFocus, this, [this] { setFocus(Qt::OtherFocusReason); });
    connect(created, &AttachWidget::hided, this,
            [this, id, widget](const QString& text) { onHided(id, widget, text); });
    connect(created, &AttachWidget::cancelled, this, [this, widget, id] { onCancelled(widget, id); });
    connect(created, &AttachWidget::retryRequested, this, [this, widget, id] { onRetry(id, widget); });
    created->installEventFilter(new ResizeEventFilter(this, [this, widget](QResizeEvent*) {
        return onWidgetResized(widget);
    }));
    connect(created, &QObject::destroyed, this, [this, created, id] {
        m_attachObject->positions().remove(created);
        // Its upload goes with it.
        AttachmentData* record = recordOf(id);
        if (record && record->api) {
            CommentCreateAttachmentAPI* api = record->api;
            record->api = nullptr;
            disconnect(api, nullptr, this, nullptr);
            api->deleteLater();
        }
    });

    cursor.insertText(QStringLiteral("\r\n"));
    cursor.endEditBlock();
    cursor.movePosition(QTextCursor::NextCharacter);
    setTextCursor(cursor);
    ensureCursorVisible();

    if (preparing)
        created->setPreparing();
    else
        startUpload(id, widget);
    return id;
}

void CommentTextEdit::startUpload(int id, const QPointer<AttachWidget>& widget)
{
    AttachmentData* record = recordOf(id);
    if (!record || !widget)
        return;
    const Source source = m_sources.value(id);
    auto* request = new CommentCreateAttachmentAPI();
    // The service probes media before it answers: longer the bigger the file.
    request->setAnswerWaitFollowsSize(true);
    record->restart(request);
    widget->setRequest(request);
    connect(request, &BaseAPI::finished, this, [this, id, widget, request] { onUploadFinished(id, widget, request); });
    connect(request, &BaseAPI::error, this, [this, id, widget, request] { onUploadFailed(id, widget, request); });
    if (!source.data.isNull())
        enqueueApiRequest(request, QString(), source.data);
    else
        enqueueApiRequest(request, source.path, QByteArray());
}

void CommentTextEdit::onRetry(int id, const QPointer<AttachWidget>& widget)
{
    AttachmentData* record = recordOf(id);
    if (!record || record->api || !widget)
        return;
    const Source source = m_sources.value(id);
    if (source.data.isNull()) {
        const QString reason = AttachmentLimits::reason(source.path);
        if (!reason.isEmpty()) {
            record->fail(reason);
            widget->setFailed(reason);
            emit refused(AttachmentLimits::refusal(source.path));
            return;
        }
    }
    startUpload(id, widget);
}

int CommentTextEdit::objectPosition(AttachWidget* widget) const
{
    if (!widget)
        return -1;
    const int recorded = m_attachObject->positions().value(widget, -1);
    if (AttachDocumentObject::isObjectOf(document(), recorded, widget))
        return recorded;
    return AttachDocumentObject::findObject(document(), widget);
}

QTextCursor CommentTextEdit::removeObjectBlock(AttachWidget* widget)
{
    const int position = objectPosition(widget);
    if (position < 0)
        return QTextCursor();
    QTextCursor cursor(document());
    cursor.setPosition(position);
    cursor.select(QTextCursor::BlockUnderCursor);
    if (cursor.hasSelection())
        cursor.removeSelectedText();
    else
        cursor.deleteChar();
    return cursor;
}

void CommentTextEdit::onHided(int, const QPointer<AttachWidget>& widget, const QString& text)
{
    if (!widget)
        return;
    setUpdatesEnabled(false);
    QTextCursor cursor = removeObjectBlock(widget);
    if (!cursor.isNull()) {
        if (!text.isEmpty()) {
            // The paragraph break that ended the object's block gives way to the caption.
            cursor.deleteChar();
            cursor.insertText(text);
            setTextCursor(cursor);
        }
    }
    setFocus(Qt::OtherFocusReason);
    setUpdatesEnabled(true);
}

void CommentTextEdit::onCancelled(const QPointer<AttachWidget>& widget, int id)
{
    // The user's own cancel: a running upload is aborted without its handlers, quietly.
    if (AttachmentData* record = recordOf(id); record && record->api) {
        CommentCreateAttachmentAPI* api = record->api;
        record->api = nullptr;
        disconnect(api, nullptr, this, nullptr);
        api->abort();
        api->deleteLater();
    }
    removeAttachment(id, widget);
}

void CommentTextEdit::removeAttachment(int id, const QPointer<AttachWidget>& widget)
{
    setUpdatesEnabled(false);
    if (widget)
        removeObjectBlock(widget);
    document()->setUndoRedoEnabled(false);
    document()->setUndoRedoEnabled(true);
    if (widget) {
        m_attachObject->positions().remove(widget);
        widget->deleteLater();
    }
    m_uploads.remove(id);
    m_sources.remove(id);
    for (Parked& parked : m_parked)
        parked.uploads.remove(id);
    setUpdatesEnabled(true);
}

bool CommentTextEdit::onWidgetResized(const QPointer<AttachWidget>& widget)
{
    if (!widget || !m_attachObject->positions().contains(widget))
        return true;
    setUpdatesEnabled(false);
    const int position = objectPosition(widget);
    if (position >= 0) {
        const QTextCursor old = textCursor();
        QTextCursor cursor(document());
        cursor.setPosition(position);
        QTextBlockFormat format;
        // Makes the layout measure the object again.
        format.setProperty(QTextFormat::LineHeight, double(widget->height()));
        format.setProperty(QTextFormat::LineHeightType, 0);
        cursor.mergeBlockFormat(format);
        setTextCursor(old);
    }
    setUpdatesEnabled(true);
    return true;
}

void CommentTextEdit::onUploadFinished(int id, const QPointer<AttachWidget>& widget, CommentCreateAttachmentAPI* api)
{
    api->deleteLater();
    const bool fromData = !m_sources.value(id).data.isNull();
    const char* finishedLine = fromData ? "CommentTextEdit::attachmetApi2::Finished" : "CommentTextEdit::attachmetApi::Finished";
    const char* canceledLine = fromData ? "CommentTextEdit::attachmetApi2::canceled" : "CommentTextEdit::attachmetApi::canceled";
    qDebug() << finishedLine << widget.data();
    AttachmentData* found = recordOf(id);
    // Gone, or the late reply of an earlier try.
    if (!found || !widget || found->api != api) {
        qDebug() << canceledLine;
        return;
    }
    // Also while the preview is hidden (a hidden composer, an object edited away, a draft set
    // aside): a record left unfilled would hold the comment back for good.
    AttachmentData& record = *found;
    record.readJson(api->commentFile());
    if (!record.isUploaded()) {
        const QString reason = tr("the service did not describe the uploaded file");
        qWarning() << "CommentTextEdit: the service did not describe the uploaded file" << record.fileName;
        record.fail(reason);
        widget->setFailed(reason);
        if (m_uploads.contains(id))
            emit uploadFailed(tr("%1 could not be uploaded: %2.").arg(record.fileName, reason));
        return;
    }
    m_sources.remove(id);
    if (record.isVideo)
        widget->updateVideo(record.url, record.mediumUrl, record.fileName);
    else if (record.isImage)
        widget->updateVideo(record.url, record.mediumUrl, QString());
    widget->setUploadFinished(record.mimeType);
    qInfo() << "Image ID" << record.id;
}

void CommentTextEdit::onUploadFailed(int id, const QPointer<AttachWidget>& widget, CommentCreateAttachmentAPI* api)
{
    api->deleteLater();
    AttachmentData* record = recordOf(id);
    if (!record || record->api != api)
        return;
    // Aborted by whoever removes the attachment (the widget going): nothing to tell.
    if (api->wasAborted()) {
        record->api = nullptr;
        return;
    }
    const QString reason = AttachmentData::failureOf(*api);
    qInfo() << "CommentTextEdit: upload failed" << record->fileName << api->statusCode() << api->errorMessage();
    record->fail(reason);
    if (widget)
        widget->setFailed(reason);
    if (m_uploads.contains(id))
        emit uploadFailed(tr("%1 could not be uploaded: %2.").arg(record->fileName, reason));
}

void CommentTextEdit::onFocusWindowChanged(QWindow* window)
{
    if (!window || m_watchedWindows.contains(window))
        return;
    m_watchedWindows.insert(window);
    connect(window, &QObject::destroyed, this, [this, window] { m_watchedWindows.remove(window); });
    connect(window, &QWindow::screenChanged, this, [](QScreen* screen) {
        if (!screen)
            return;
        qInfo() << "screen changed dpr" << screen->devicePixelRatio() << "log dpi" << screen->logicalDotsPerInchX()
                << "ui scaling" << ScreenUtils::screenScaleAt(screen->geometry().topLeft());
    });
}

#include "moc_CommentTextEdit.cpp"
