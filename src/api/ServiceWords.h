#pragma once

#include <QString>

class BaseAPI;
class QByteArray;

// What the service said when it refused a request, ready to quote to the user.
//
// The failed reply's body is untrusted: whatever answered (the service, a proxy, a gateway) may
// send a page of markup, megabytes, binary, or text that reorders the line it is shown in. Only
// a message is quoted: the "message" of a JSON error body (the first field's error of a 417),
// or a plain-text body of at most kLongestBody bytes. It is made one line (control characters
// become blanks, direction controls are closed) and cut to kLongestWords characters. A page of
// markup, a longer body, binary (a zero byte, bytes that are not UTF-8) and a blank body give
// nothing to quote: the status alone is said then.
class ServiceWords
{
public:
    // A body longer than this is a page or a dump, not a message.
    static constexpr int kLongestBody = 2048;
    // Enough for any message; a longer one is cut with "…".
    static constexpr int kLongestWords = 200;

    // The words of whoever answered the failed request with an error status; empty when it
    // said none worth quoting. GUI thread (it reads the request).
    static QString of(const BaseAPI& request);
    // The same for a body of `size` bytes of which `body` is the start.
    static QString ofBody(const QByteArray& body, qint64 size);
};
