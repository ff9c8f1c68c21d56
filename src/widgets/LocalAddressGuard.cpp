#include "widgets/LocalAddressGuard.h"

#include "core/Utils.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QUrl>

namespace {

// A host as written in an address, without the brackets of IPv6 and a closing dot; its address
// when it is one.
QHostAddress literal(const QString& host)
{
    QString bare = host;
    if (bare.startsWith(QLatin1Char('[')) && bare.endsWith(QLatin1Char(']')))
        bare = bare.mid(1, bare.size() - 2);
    return QHostAddress(bare);
}

} // namespace

bool LocalAddressGuard::isLocal(const QHostAddress& address)
{
    if (address.isNull())
        return false;
    if (address.isLoopback() || address.isLinkLocal())
        return true;
    // "This host": a connection to 0.0.0.0 or :: reaches the machine itself.
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        return (v4 >> 24) == 0;
    if (address == QHostAddress(QHostAddress::AnyIPv6))
        return true;
    // The old IPv4-compatible form (::127.0.0.2), which Qt takes for no IPv4 address: judged by
    // the IPv4 address it holds.
    const Q_IPV6ADDR v6 = address.toIPv6Address();
    for (int i = 0; i < 12; ++i) {
        if (v6[i] != 0)
            return false;
    }
    return isLocal(QHostAddress(quint32(v6[12]) << 24 | quint32(v6[13]) << 16 | quint32(v6[14]) << 8 | v6[15]));
}

bool LocalAddressGuard::isServiceHost(const QString& host)
{
    const QString service = QUrl(apiUrl()).host();
    if (host.isEmpty() || service.isEmpty())
        return false;
    if (host.compare(service, Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address = literal(host);
    // The same address however written (an IPv4 address also as IPv4-mapped), but not another
    // loopback address: ::1 is not 127.0.0.1 to a server that listens on one of them.
    return !address.isNull()
           && address.isEqual(literal(service), QHostAddress::ConvertV4MappedToIPv4 | QHostAddress::ConvertV4CompatToIPv4);
}

LocalAddressGuard::Verdict LocalAddressGuard::verdictOf(const QString& host)
{
    if (isServiceHost(host))
        return Verdict::Allowed;
    const QHostAddress address = literal(host);
    if (!address.isNull())
        return isLocal(address) ? Verdict::Refused : Verdict::Allowed;
    return Verdict::LookUp;
}

bool LocalAddressGuard::allows(const QHostInfo& lookup)
{
    // A host that cannot be looked up fails in the download as it would have.
    for (const QHostAddress& address : lookup.addresses()) {
        if (isLocal(address) && !isServiceHost(address.toString()))
            return false;
    }
    return true;
}

QString LocalAddressGuard::refusal()
{
    return QCoreApplication::translate("LocalAddressGuard",
                                       "Addresses on this computer or its network link are not fetched");
}
