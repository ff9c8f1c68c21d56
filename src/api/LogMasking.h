#pragma once

#include <QString>

// Hides secrets in a text bound for the log: the values of tokens (access_token, token and any
// key ending in "_token"), passwords (any key containing "password") and share hashes ("hash",
// any key ending in "_hash") in URL queries, form bodies and JSON, and the credential after
// "Bearer". Each hidden value becomes "***"; the rest of the text is unchanged.
QString maskSecrets(const QString& text);
