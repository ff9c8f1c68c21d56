#pragma once

#include <QString>

class QUrl;

// Reads "config.ini" in the application-data folder: `api_url` and `socket_url` replace the
// built-in endpoints; `web_url` the service's web host (https only); `ca_file` names extra
// certificate authorities to trust (a local service).
void readLocalConfig();

// The service's web host for the pages opened in the browser, "https://tovi.app" unless
// config.ini names another.
QString webUrl();
void setWebUrl(const QString& url);
// A page of the web host: `path` on the host itself, or with a company uid on the company's
// sub-domain (the uid as one host label). An empty URL when the uid is not a valid host label,
// so outside data never changes which host is opened.
QUrl webPageUrl(const QString& path, const QString& companyUid = QString());

// Whether a configured endpoint may be used: https/wss always, http/ws only on loopback hosts.
bool isAcceptableEndpoint(const QString& url, bool socket);
