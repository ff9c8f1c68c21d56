#pragma once

#include <QString>

class QHostAddress;
class QHostInfo;

// Which hosts the program fetches other people's addresses from (pictures in comments, avatars,
// thumbnails, voice messages and videos). Any member can put an address into a comment, so a
// host on the reader's own machine or its network link (loopback 127.0.0.0/8 and ::1,
// link-local 169.254.0.0/16 and fe80::/10 with a cloud machine's metadata service, "this host"
// 0.0.0.0/8 and ::, and each of them written as an IPv4-mapped or IPv4-compatible IPv6
// address) is not fetched: every reader's program would send requests to services that trust
// their own machine. The service's own host is the exception
// (a service run on the same machine, as in development and the tests); a company's private
// network (10/8, 172.16/12, 192.168/16, fc00::/7) stays allowed.
// A host given by name is allowed only once it is looked up and none of its addresses is such a
// host; the lookup fills the network layer's own cache, which the download's connection reads.
// Thread-safe (no state but what apiUrl returns).
class LocalAddressGuard
{
public:
    enum class Verdict { Allowed, Refused, LookUp };

    // Loopback, link-local or "this host".
    static bool isLocal(const QHostAddress& address);
    // The host of the service's API address, by name or by address.
    static bool isServiceHost(const QString& host);
    // For the host of an address: allowed or refused at once, or to be looked up first.
    static Verdict verdictOf(const QString& host);
    // After the lookup of a host's name: whether it may be fetched from.
    static bool allows(const QHostInfo& lookup);
    // Why an address is not fetched, for the callers' messages.
    static QString refusal();
};
