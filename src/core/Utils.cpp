#include "core/Utils.h"

namespace {
QString& apiUrlValue()
{
    static QString value = QStringLiteral("https://api.tovi.app/v2");
    return value;
}
QString& socketUrlValue()
{
    static QString value = QStringLiteral("wss://socket.tovi.app");
    return value;
}
}

const QString kServerDateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString kFileTimeStampFormat = QStringLiteral("yyyy_MM_dd-HH_mm_ss");
const QString kDefaultLanguage = QStringLiteral("en-US");

QString apiUrl() { return apiUrlValue(); }
void setApiUrl(const QString& url) { apiUrlValue() = url; }
QString socketUrl() { return socketUrlValue(); }
void setSocketUrl(const QString& url) { socketUrlValue() = url; }
