#pragma once

#include <QString>

// The address under which the service hands out one of the user's own pictures: the picture's URL
// with the access token as the query item "access_token". The token is percent-encoded and goes
// after "?" or "&" as the URL needs, before any fragment. Only https URLs (or http on a loopback
// host) get it; any other URL is returned unchanged, so the token never travels in the clear.
// The result is a secret: log it only through maskSecrets.
QString withAccessToken(const QString& url, const QString& token);
// The same with the signed-in user's token.
QString withAccessToken(const QString& url);
