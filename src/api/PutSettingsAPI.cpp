#include "api/PutSettingsAPI.h"

#include "core/Settings.h"
#include "core/Utils.h"

#include <QColor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

PutSettingsAPI::PutSettingsAPI(Settings* settings, QObject* parent)
    : PutAPI(parent)
    , m_settings(settings)
{
}

int PutSettingsAPI::colorToInt(const QColor& color)
{
    return (color.red() << 16) | (color.green() << 8) | color.blue();
}

QByteArray PutSettingsAPI::clientSettingsJson() const
{
    const Settings* s = m_settings;
    const auto keys = [](const QKeySequence& sequence) { return sequence.toString(QKeySequence::PortableText); };
    // Fixed: the service's keys and their order; the settings store reads the same keys back
    // when the service hands them over at sign-in (some differ from the local settings keys).
    const QList<QPair<QString, QJsonValue>> items{
        {QStringLiteral("showMainWindowSequence"), keys(s->showMainWindowSequence())},
        {QStringLiteral("captureFrameKeySequence"), keys(s->captureFrameKeySequence())},
        {QStringLiteral("videoRecordKeySequence"), keys(s->videoRecordKeySequence())},
        {QStringLiteral("startStopKeySequence"), keys(s->startStopKeySequence())},
        {QStringLiteral("windowWithChatKeySequence"), keys(s->windowWithChatKeySequence())},
        {QStringLiteral("sendCommentKeySequence"), keys(s->sendCommentKeySequence())},
        {QStringLiteral("showChannelsArchive"), s->showChannelsArchive()},
        {QStringLiteral("rectangleColor"), colorToInt(s->rectangleColor())},
        {QStringLiteral("rectangleWidth"), s->rectangleLineWidth()},
        {QStringLiteral("arrowColor"), colorToInt(s->arrowColor())},
        {QStringLiteral("arrowLineWidth"), s->arrowLineWidth()},
        {QStringLiteral("lineColor"), colorToInt(s->lineColor())},
        {QStringLiteral("lineWidth"), s->lineWidth()},
        {QStringLiteral("polyLineColor"), colorToInt(s->polylineColor())},
        {QStringLiteral("polyLineWidth"), s->polylineWidth()},
        {QStringLiteral("textColor"), colorToInt(s->textColor())},
        {QStringLiteral("textSize"), s->textSize()},
        {QStringLiteral("autoselectPainterTool"), s->autoSelectPainterTool()},
        {QStringLiteral("autoselectPainterToolEnabled"), s->autoSelectPainterToolEnabled()},
        {QStringLiteral("showFloatingPanel"), s->showFloatingPanel()},
        {QStringLiteral("showTimeTrackingElements"), s->showTimeTrackingElements()},
    };
    QJsonArray array;
    for (const auto& item : items)
        array.append(QJsonObject{{item.first, item.second}});
    return QJsonDocument(QJsonObject{{QStringLiteral("client_settings"), array}}).toJson(QJsonDocument::Compact);
}

QNetworkRequest PutSettingsAPI::buildRequest()
{
    QNetworkRequest request(QUrl(QStringLiteral("%1/settings-global/update").arg(apiUrl())));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}

QByteArray PutSettingsAPI::body()
{
    return clientSettingsJson();
}

void PutSettingsAPI::parseReply(const QByteArray& data)
{
    Q_UNUSED(data)
}

#include "moc_PutSettingsAPI.cpp"
