#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThread>

#include <optional>

class LinkScript;

// Link detection in comment HTML: web addresses in the text (outside tags and existing anchors)
// are wrapped in anchors by Autolinker.js 4.0.0, kept as the resource
// ":/assets/scripts/autolinker.mjs" (scheme and IPv4 addresses only; no bare domains, "www."
// names, e-mail addresses, phone numbers, mentions or hashtags; anchor texts as written), run in
// Qt's script engine, followed by one fix-up: a scheme written right before an anchor's opening
// tag moves into that anchor's href.
//
// The script costs 80 µs a call plus 2-4.5 µs a character here, a second for a discussion of a
// thousand comments, so the discussion does not wait for it:
// - `mayHaveLinks` tells in one pass over the text whether the script could link anything (a
//   ':' after a scheme character, or digits around a '.', outside well-formed tags); texts
//   without either never reach the script, and keep their text as their linked form;
// - results are cached by text (up to kCacheChars characters of texts, then the cache starts
//   over), so a discussion opened again costs no script call;
// - `request` runs the script on a worker thread with an engine of its own and announces the
//   result with `linked`, in the GUI thread, once per text asked for. Texts asked for go to the
//   worker together when the GUI thread is back in its event loop, so a discussion being built
//   does not share the machine with the script.
// A script that fails or answers with anything but a string leaves the text as it was (logged
// once per engine), never the error's text.
//
// Threads: the object lives in the GUI thread and every method is called there; the worker
// touches only its own engine.
class LinkDetector : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kCacheChars = 8 * 1024 * 1024;

    // Created on first use as a child of the application object.
    static LinkDetector& instance();
    ~LinkDetector() override;

    // The linked form of the text, at once: from the cache, or by running the script in this
    // thread's own engine (built on first use).
    QString linkify(const QString& html);
    // The linked form when it is known without running the script: cached, or the text itself
    // when it holds nothing to link; nothing otherwise.
    std::optional<QString> known(const QString& html) const;
    // Runs the script on the worker for a text whose linked form is not known; `linked` follows.
    // A text already asked for is not asked again.
    void request(const QString& html);
    // Whether the script could find anything to link in the text.
    static bool mayHaveLinks(const QString& html);

    // Off: every text is its own linked form and the script never runs (for measurements).
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    void clearCache();
    // Texts asked of the worker whose result has not come back.
    int pendingCount() const { return m_requested.size(); }

signals:
    void linked(const QString& html, const QString& result);

private:
    explicit LinkDetector(QObject* parent);
    void remember(const QString& html, const QString& result);
    void onWorkerResult(const QString& html, const QString& result);
    void sendQueued();

    QHash<QString, QString> m_cache;
    qint64 m_cachedChars = 0;
    QSet<QString> m_requested;
    // Asked for and not sent to the worker yet: they go together once the current work of the
    // GUI thread (a discussion being built) is done, so the script does not compete with it.
    QStringList m_queue;
    bool m_enabled = true;
    LinkScript* m_guiScript = nullptr;
    QThread m_thread;
    // Lives in m_thread; owns that thread's script.
    QObject* m_workerContext = nullptr;
    LinkScript* m_workerScript = nullptr;
};

// The linked form of comment HTML (LinkDetector::linkify of the shared detector); for the help
// panel and anyone else who needs it at once.
QString linkifyHtml(const QString& html);
