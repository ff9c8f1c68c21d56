#pragma once

#include <QDateTime>
#include <QString>

class QColor;
class QDate;
class QDateTime;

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

// The most characters a line of the program shows: a 4K screen's width holds about a thousand of
// the narrowest letters at the smallest scale.
constexpr int kOneLineChars = 1000;

// "HH:mm:ss" of a duration; hours grow past two digits (100 hours: "100:00:00").
QString formatHms(unsigned int seconds);

// "5 Mar", or "5 Mar 2023" outside the current year; English month names whatever the locale.
QString formatShortDate(const QDateTime& date);
QString formatShortDate(const QDateTime& date, const QDate& today);

// "yyyy-MM-ddTHH:mm:ss" in the date's own time spec, as the service expects it.
QString toIsoDateTime(const QDateTime& date);

// The first UTF-16 unit upper-cased, the rest unchanged.
QString capitalizeFirst(const QString& text);

// Text of other people's (a name, a title) as one line for a label or a painted line: line and
// paragraph breaks, tabs and other control characters become blanks (a run of them one blank),
// at most `maxChars` characters are kept (then "…"), and the direction controls it leaves open
// are closed at its end, so that nothing after it on the line changes order.
QString oneLine(const QString& text, int maxChars = kOneLineChars);

// Marks each whole-word, case-insensitive occurrence of the query's words with a background of
// `colour`. `text` is HTML that its caller has already escaped: tags and character references are
// never matched, nor cut when an excerpt is taken. With 0 < maxLength < text length, the result is
// an excerpt of about maxLength characters around the first place where the query's words occur.
QString highlightMatches(const QString& text, const QString& query, const QColor& colour,
                         int maxLength);

// A "yyyy-MM-dd HH:mm:ss" text of the service, taken as UTC; invalid when the text is not one.
// Date and time are read apart and joined as UTC: reading the text as local time first would lose
// the moments inside a daylight-saving gap of the user's zone.
QDateTime parseServerDateTime(const QString& text);
