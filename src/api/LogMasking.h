#pragma once

#include <QString>

class QUrl;

// Hides secrets in a text bound for the log: the values of tokens (access_token, token and any
// key ending in "_token"), passwords (any key containing "password") and share hashes ("hash",
// any key ending in "_hash") in URL queries, form bodies and JSON, and the credential after
// "Bearer". Each hidden value becomes "***"; the rest of the text is unchanged.
QString maskSecrets(const QString& text);

// A URL for the log: its encoded form, where a secret value holding a blank, "#", "&" or "+"
// is still one piece, with the secrets masked.
QString maskedUrl(const QUrl& url);
// A text that may quote the URL in any of its forms (Qt's error texts quote it decoded, where a
// blank or "#" inside a secret would end the masked part early): each quote of it becomes the
// masked URL, then the rest is masked as above.
QString maskSecrets(const QString& text, const QUrl& url);
