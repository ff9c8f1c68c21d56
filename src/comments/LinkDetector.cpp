#include "comments/LinkDetector.h"

#include "comments/LinkScript.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <utility>

namespace {

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

bool isNameChar(QChar c)
{
    return isAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_' || c == u':' || c == u'.';
}

// The length of a tag starting at `i` written the plain way, which the script's own parser is
// sure to take as a tag too: "<name attr attr=\"v\" attr='v'>", "<name/>" or "</name>"; 0 for
// anything else (which then counts as text, the safe side).
int plainTagLength(const QString& html, int i)
{
    const int n = html.size();
    int j = i + 1;
    const bool closing = j < n && html.at(j) == u'/';
    if (closing)
        ++j;
    if (j >= n || !isAsciiLetter(html.at(j)))
        return 0;
    while (j < n && (isAsciiLetter(html.at(j)) || (html.at(j) >= u'0' && html.at(j) <= u'9') || html.at(j) == u':'))
        ++j;
    while (j < n) {
        int k = j;
        while (k < n && isAsciiSpace(html.at(k)))
            ++k;
        if (k >= n)
            return 0;
        const QChar c = html.at(k);
        if (c == u'>')
            return k + 1 - i;
        if (!closing && c == u'/' && k + 1 < n && html.at(k + 1) == u'>')
            return k + 2 - i;
        if (closing || k == j || !(isAsciiLetter(c) || c == u'_' || c == u':'))
            return 0;
        // An attribute, after white space.
        while (k < n && isNameChar(html.at(k)))
            ++k;
        int v = k;
        while (v < n && isAsciiSpace(html.at(v)))
            ++v;
        if (v < n && html.at(v) == u'=') {
            ++v;
            while (v < n && isAsciiSpace(html.at(v)))
                ++v;
            if (v >= n || (html.at(v) != u'"' && html.at(v) != u'\''))
                return 0;
            const int close = html.indexOf(html.at(v), v + 1);
            if (close < 0)
                return 0;
            k = close + 1;
        }
        j = k;
    }
    return 0;
}

} // namespace

LinkDetector& LinkDetector::instance()
{
    static QPointer<LinkDetector> detector;
    if (!detector)
        detector = new LinkDetector(QCoreApplication::instance());
    return *detector;
}

LinkDetector::LinkDetector(QObject* parent)
    : QObject(parent)
    , m_guiScript(new LinkScript)
{
    m_thread.setObjectName(QStringLiteral("LinkDetector"));
    m_workerContext = new QObject;
    m_workerScript = new LinkScript;
    m_workerContext->moveToThread(&m_thread);
    // The worker's engine goes in its own thread, as the thread ends (the signal comes from it).
    LinkScript* script = m_workerScript;
    QObject* context = m_workerContext;
    connect(&m_thread, &QThread::finished, &m_thread, [script, context] {
        delete script;
        delete context;
    }, Qt::DirectConnection);
    m_thread.start(QThread::LowPriority);
}

LinkDetector::~LinkDetector()
{
    // Also while the application object is going, when posted events no longer reach threads.
    m_thread.quit();
    m_thread.wait();
    delete m_guiScript;
}

QString LinkDetector::linkify(const QString& html)
{
    if (const std::optional<QString> result = known(html))
        return *result;
    const QString result = m_guiScript->linkify(html);
    remember(html, result);
    return result;
}

std::optional<QString> LinkDetector::known(const QString& html) const
{
    if (!m_enabled || !mayHaveLinks(html))
        return html;
    const auto it = m_cache.constFind(html);
    if (it != m_cache.constEnd())
        return it.value();
    return std::nullopt;
}

void LinkDetector::request(const QString& html)
{
    if (m_requested.contains(html) || known(html))
        return;
    m_requested.insert(html);
    if (m_queue.isEmpty())
        QTimer::singleShot(0, this, &LinkDetector::sendQueued);
    m_queue.append(html);
}

void LinkDetector::sendQueued()
{
    const QStringList texts = std::exchange(m_queue, QStringList());
    if (texts.isEmpty())
        return;
    QPointer<LinkDetector> self(this);
    LinkScript* script = m_workerScript;
    QMetaObject::invokeMethod(m_workerContext, [self, script, texts] {
        for (const QString& html : texts) {
            const QString result = script->linkify(html);
            // The detector is only ever deleted after this thread has ended, so `self` can be read.
            if (self)
                QMetaObject::invokeMethod(self.data(), [self, html, result] {
                    if (self)
                        self->onWorkerResult(html, result);
                });
        }
    });
}

void LinkDetector::onWorkerResult(const QString& html, const QString& result)
{
    m_requested.remove(html);
    remember(html, result);
    emit linked(html, result);
}

void LinkDetector::remember(const QString& html, const QString& result)
{
    if (m_cachedChars + html.size() + result.size() > kCacheChars) {
        m_cache.clear();
        m_cachedChars = 0;
    }
    m_cache.insert(html, result);
    m_cachedChars += html.size() + result.size();
}

void LinkDetector::clearCache()
{
    m_cache.clear();
    m_cachedChars = 0;
}

bool LinkDetector::mayHaveLinks(const QString& html)
{
    const int n = html.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = html.at(i);
        if (c == u'<') {
            const int length = plainTagLength(html, i);
            if (length > 0)
                i += length - 1;
            continue;
        }
        if (i == 0)
            continue;
        const QChar before = html.at(i - 1);
        if (c == u':' && (before.isLetterOrNumber() || before == u'+' || before == u'-' || before == u'.'))
            return true;
        if (c == u'.' && before.isDigit() && i + 1 < n && html.at(i + 1).isDigit())
            return true;
    }
    return false;
}

QString linkifyHtml(const QString& html)
{
    return LinkDetector::instance().linkify(html);
}

#include "moc_LinkDetector.cpp"
