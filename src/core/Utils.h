#pragma once

#include <QString>

// The service's endpoints: built in, replaced at start-up by config.ini (readLocalConfig).
// Read each time an address is built, so a replacement reaches every later request.
QString apiUrl();
void setApiUrl(const QString& url);
QString socketUrl();
void setSocketUrl(const QString& url);

// Fixed: the service's own texts.
extern const QString kServerDateTimeFormat;   // "yyyy-MM-dd HH:mm:ss"
extern const QString kFileTimeStampFormat;    // "yyyy_MM_dd-HH_mm_ss"
extern const QString kDefaultLanguage;        // "en-US"
