#pragma once

#include "comments/CommentMarkup.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThread>

#include <optional>

// Comment HTML read into sections (CommentMarkup::read) off the GUI thread. The parse of a
// large comment costs the GUI thread too much to be done while the discussion is built, and is
// done again at every rebuild (each new comment rebuilds): a megabyte of words 110 ms, markup
// the parser's bounds let through up to its time budget (a second and more). So:
// - results are cached by text (up to kCacheChars characters, then the cache starts over), so
//   a rebuild reads nothing again;
// - `readNow` reads at once in the calling thread, for texts up to kReadNowChars (a few
//   milliseconds whatever their markup);
// - `request` reads a text on a worker thread and announces it with `read`, in the GUI thread,
//   once per text asked for. The model shows a notice in the comment's place meanwhile, and
//   builds its rows again when it is read; whichever rebuild comes last takes the cached result.
//
// Threads: the object lives in the GUI thread and every method is called there; the worker only
// runs CommentMarkup::read, which keeps no state.
class CommentReader : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kCacheChars = 8 * 1024 * 1024;
    // The largest text read in the GUI thread: its parse takes about 5 ms here (0.1 ms a
    // kilobyte), and markup at the parser's bounds a few times that.
    static constexpr int kReadNowChars = 32 * 1024;

    // Created on first use as a child of the application object.
    static CommentReader& instance();
    ~CommentReader() override;

    // The read text when it is cached.
    std::optional<ParsedComment> known(const QString& html) const;
    // Reads the text in this thread (or takes it from the cache) and keeps the result.
    ParsedComment readNow(const QString& html);
    // Reads the text on the worker; `read` follows. A text already asked for is not asked again.
    void request(const QString& html);
    // Texts asked of the worker whose result has not come back.
    int pendingCount() const { return m_requested.size(); }
    void clearCache();

signals:
    void read(const QString& html);

private:
    explicit CommentReader(QObject* parent);
    void remember(const QString& html, const ParsedComment& parsed);
    void onWorkerResult(const QString& html, const ParsedComment& parsed);

    QHash<QString, ParsedComment> m_cache;
    qint64 m_cachedChars = 0;
    QSet<QString> m_requested;
    QThread m_thread;
    // Lives in m_thread.
    QObject* m_workerContext = nullptr;
};
