#include "comments/CommentReader.h"

#include <QCoreApplication>
#include <QPointer>

CommentReader& CommentReader::instance()
{
    static QPointer<CommentReader> reader;
    if (!reader)
        reader = new CommentReader(QCoreApplication::instance());
    return *reader;
}

CommentReader::CommentReader(QObject* parent) : QObject(parent)
{
    m_thread.setObjectName(QStringLiteral("CommentReader"));
    m_workerContext = new QObject;
    m_workerContext->moveToThread(&m_thread);
    QObject* context = m_workerContext;
    connect(&m_thread, &QThread::finished, &m_thread, [context] { delete context; }, Qt::DirectConnection);
    m_thread.start(QThread::LowPriority);
}

CommentReader::~CommentReader()
{
    // A parse under way ends within its budget.
    m_thread.quit();
    m_thread.wait();
}

std::optional<ParsedComment> CommentReader::known(const QString& html) const
{
    const auto it = m_cache.constFind(html);
    if (it == m_cache.constEnd())
        return std::nullopt;
    return it.value();
}

ParsedComment CommentReader::readNow(const QString& html)
{
    if (std::optional<ParsedComment> parsed = known(html))
        return *parsed;
    const ParsedComment parsed = CommentMarkup::read(html);
    remember(html, parsed);
    return parsed;
}

void CommentReader::request(const QString& html)
{
    if (m_requested.contains(html) || m_cache.contains(html))
        return;
    m_requested.insert(html);
    QPointer<CommentReader> self(this);
    QMetaObject::invokeMethod(m_workerContext, [self, html] {
        const ParsedComment parsed = CommentMarkup::read(html);
        // The reader is only ever deleted after this thread has ended, so `self` can be read.
        if (self)
            QMetaObject::invokeMethod(self.data(), [self, html, parsed] {
                if (self)
                    self->onWorkerResult(html, parsed);
            });
    });
}

void CommentReader::onWorkerResult(const QString& html, const ParsedComment& parsed)
{
    m_requested.remove(html);
    remember(html, parsed);
    emit read(html);
}

void CommentReader::remember(const QString& html, const ParsedComment& parsed)
{
    const qint64 chars = html.size() + parsed.size();
    if (m_cachedChars + chars > kCacheChars) {
        m_cache.clear();
        m_cachedChars = 0;
    }
    m_cache.insert(html, parsed);
    m_cachedChars += chars;
}

void CommentReader::clearCache()
{
    m_cache.clear();
    m_cachedChars = 0;
}

#include "moc_CommentReader.cpp"
