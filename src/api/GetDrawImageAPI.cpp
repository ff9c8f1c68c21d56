#include "api/GetDrawImageAPI.h"

#include "core/Utils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

GetDrawImageAPI::GetDrawImageAPI(QObject* parent)
    : GetAPI(parent)
{
}

void GetDrawImageAPI::setParams(int perPage, int page)
{
    m_drawPerPage = perPage;
    m_page = page;
    m_askedPage = page;
    m_followed = 0;
    m_items.clear();
}

bool GetDrawImageAPI::continueAfterReply()
{
    // Only forward, and never past what was asked for: a service that keeps saying "more"
    // cannot keep the call going.
    if (!m_followPages || !hasMore() || m_items.size() >= m_drawPerPage || currentPage() < m_askedPage
        || ++m_followed >= kMaxFollowedPages)
        return false;
    m_askedPage = currentPage() + 1;
    continueCall();
    return true;
}

QDateTime GetDrawImageAPI::parseCreateTime(const QString& text)
{
    // Qt's parser takes about a fifth of a millisecond a date, and a listing of hundreds held
    // the window: the service's own form, when it makes a real local time, is read directly;
    // anything else still goes through the parser, which decides as before.
    static constexpr char kShape[] = "dddd-dd-dd dd:dd:dd";
    bool exact = text.size() == int(sizeof(kShape)) - 1;
    int fields[6] = {0, 0, 0, 0, 0, 0};
    for (int i = 0, field = 0; exact && i < text.size(); ++i) {
        const ushort c = text.at(i).unicode();
        if (kShape[i] != 'd') {
            exact = c == ushort(kShape[i]);
            ++field;
            continue;
        }
        exact = c >= '0' && c <= '9';
        fields[field] = fields[field] * 10 + (c - '0');
    }
    if (exact) {
        const QDate date(fields[0], fields[1], fields[2]);
        const QTime time(fields[3], fields[4], fields[5]);
        if (date.isValid() && time.isValid()) {
            const QDateTime read(date, time, Qt::LocalTime);
            // Near a change of the zone's offset a local time can be skipped or repeated, and
            // Qt's parser picks its own one of a repeated pair: there it decides. A day either
            // side covers every change of recent dates.
            constexpr qint64 kDayMs = 25 * 3600 * 1000LL;
            const qint64 at = read.toMSecsSinceEpoch();
            const int offset = read.offsetFromUtc();
            if (read.isValid() && read.date() == date && read.time() == time
                && QDateTime::fromMSecsSinceEpoch(at - kDayMs, Qt::LocalTime).offsetFromUtc() == offset
                && QDateTime::fromMSecsSinceEpoch(at + kDayMs, Qt::LocalTime).offsetFromUtc() == offset)
                return read;
        }
    }
    QString joined = text;
    joined.replace(QLatin1Char(' '), QLatin1Char('.'));
    return QDateTime::fromString(joined, QStringLiteral("yyyy-MM-dd.hh:mm:ss"));
}

QNetworkRequest GetDrawImageAPI::buildRequest()
{
    QUrl url(QStringLiteral("%1/draw-screens/index").arg(apiUrl()));
    // Fixed: the service's query items; its first page is the default.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("per-page"), QString::number(m_drawPerPage));
    query.addQueryItem(QStringLiteral("filters[type]"), QStringLiteral("image"));
    if (m_askedPage != 1)
        query.addQueryItem(QStringLiteral("page"), QString::number(m_askedPage));
    url.setQuery(query);
    return QNetworkRequest(url);
}

void GetDrawImageAPI::parseReply(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        return;
    // Fixed: the service's keys.
    const QJsonArray screens = document.object().value(QLatin1String("draw_screens")).toArray();
    for (const QJsonValue& value : screens) {
        const QJsonObject screen = value.toObject();
        DrawScreenItem item;
        item.id = QString::number(screen.value(QLatin1String("id")).toInt());
        item.url = screen.value(QLatin1String("info"))
                       .toObject()
                       .value(QLatin1String("file"))
                       .toObject()
                       .value(QLatin1String("url"))
                       .toString();
        item.dtaCreate = parseCreateTime(screen.value(QLatin1String("dta_create")).toString());
        m_items.append(item);
    }
}

#include "moc_GetDrawImageAPI.cpp"
