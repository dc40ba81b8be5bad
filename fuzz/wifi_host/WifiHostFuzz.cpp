// Checks arbitrary Host headers the way the Wi-Fi page checks each request
// (a page of another site whose name resolves here must get nothing). The
// oracle: a header accepted names, before its port, "localhost", this
// machine's name (with ".local" or not) or one of its addresses, and its port
// is the listening one.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QSysInfo>

#include "sharing/WifiPageRequest.h"

namespace {

constexpr int kListeningPort = 8080;

bool isThisMachine(const QString& name)
{
    static const QString machine = QSysInfo::machineHostName().toLower();
    static const QList<QHostAddress> addresses = QNetworkInterface::allAddresses();
    if (name == QLatin1String("localhost")
        || (!machine.isEmpty() && (name == machine || name == machine + QLatin1String(".local"))))
        return true;
    const QHostAddress address(name);
    return !address.isNull()
        && (address.isLoopback()
            || std::any_of(addresses.begin(), addresses.end(),
                [&](const QHostAddress& a) { return a.isEqual(address, QHostAddress::TolerantConversion); }));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const QByteArray header(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!WifiPageRequest::namesThisServer(header, kListeningPort))
        return 0;
    // Told apart here the way a browser writes a Host: "[v6 address]:port" or "name:port".
    const QByteArray host = header.trimmed().toLower();
    QByteArray name;
    QByteArray port;
    if (host.startsWith('[')) {
        const qsizetype close = host.indexOf(']');
        name = host.mid(1, close - 1);
        port = host.mid(close + 1);
    } else {
        const qsizetype colon = host.indexOf(':');
        name = host.left(colon < 0 ? host.size() : colon);
        port = colon < 0 ? QByteArray() : host.mid(colon);
    }
    if (name.endsWith('.'))
        name.chop(1);
    if (!isThisMachine(QString::fromLatin1(name)) || !port.startsWith(':')
        || port.mid(1).trimmed().toInt() != kListeningPort)
        std::abort();
    return 0;
}
