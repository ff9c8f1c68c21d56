#pragma once

#include "api/DrawScreenItem.h"
#include "api/GetAPI.h"

#include <QList>

// One page of the screenshots the user uploaded. Items of earlier replies stay until the next
// setParams, so callers may gather several pages.
class GetDrawImageAPI : public GetAPI
{
    Q_OBJECT
public:
    explicit GetDrawImageAPI(QObject* parent = nullptr);

    // Also empties the items.
    void setParams(int perPage, int page = 1);
    const QList<DrawScreenItem>& items() const { return m_items; }

    // "yyyy-MM-dd hh:mm:ss" as local time; anything else gives an invalid date-time.
    static QDateTime parseCreateTime(const QString& text);

protected:
    QNetworkRequest buildRequest() override;
    void parseReply(const QByteArray& data) override;

private:
    int m_drawPerPage = 5;
    int m_page = 1;
    QList<DrawScreenItem> m_items;
};
