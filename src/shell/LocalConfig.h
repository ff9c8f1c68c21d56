#pragma once

#include <QString>

// Reads "config.ini" in the application-data folder: `api_url` and `socket_url` replace the
// built-in endpoints; `ca_file` names extra certificate authorities to trust (a local service).
void readLocalConfig();

// Whether a configured endpoint may be used: https/wss always, http/ws only on loopback hosts.
bool isAcceptableEndpoint(const QString& url, bool socket);
