/*
 * Collects this machine's IPv4 address for each interface name and posts them as a notification.
 * systemSnapshot reads the interfaces from getifaddrs and the default route's interface from the
 * kernel route table. addressesFrom turns a snapshot into the posted map and also files the
 * primary address under primaryKey. list reads from the injected source or from the system, then
 * posts. listInBackground counts running look-ups under g_mutex so that waitUntilIdle can block
 * until the count falls to zero, and setSource swaps the snapshot provider under the same mutex.
 */
#include "localhostAddresses.h"

#include <condition_variable>
#include <mutex>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <QFile>

#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"

namespace {

// g_mutex guards both g_running and g_source; g_idle is signalled whenever g_running drops back to
// zero.
std::mutex g_mutex;
std::condition_variable g_idle;
int g_running = 0;
localhostAddresses::Source g_source;

// The interface of the IPv4 default route, from the kernel's route table.
QString defaultRouteInterface()
{
    QFile routes(QStringLiteral("/proc/net/route"));
    if (!routes.open(QIODevice::ReadOnly))
        return {};
    // The first line holds the column titles, not a route.
    routes.readLine(); // header
    while (!routes.atEnd()) {
        // simplified() collapses runs of whitespace so split(' ') yields one field per column;
        // Destination and Flags are hexadecimal text, and bit 0x1 of Flags marks the route as up.
        const QList<QByteArray> fields = routes.readLine().simplified().split(' ');
        // Iface Destination Gateway Flags ...; a zero destination is the default.
        if (fields.size() > 3 && fields[1] == "00000000" && (fields[3].toUInt(nullptr, 16) & 0x1))
            return QString::fromLocal8Bit(fields[0]);
    }
    // An unreadable table or no up default route both give an empty name.
    return {};
}

} // namespace

QString localhostAddresses::resolvedNotification()
{
    return QStringLiteral("LocalhostAdressesResolved");
}

QString localhostAddresses::primaryKey()
{
    return QStringLiteral("en0");
}

localhostAddresses::Snapshot localhostAddresses::systemSnapshot()
{
    Snapshot snapshot;
    ifaddrs* list = nullptr;
    // On failure the snapshot is empty, so list() still posts, with an empty map.
    if (::getifaddrs(&list) != 0)
        return snapshot;
    for (ifaddrs* item = list; item; item = item->ifa_next) {
        // getifaddrs can list a name more than once, once per address family; only entries with an
        // IPv4 address are kept.
        if (!item->ifa_addr || item->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(item->ifa_addr);
        // An address inet_ntop cannot format is skipped rather than posted as empty text.
        if (!::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
            continue;
        snapshot.interfaces.append({QString::fromLocal8Bit(item->ifa_name), QString::fromLatin1(text),
            (item->ifa_flags & IFF_UP) != 0, (item->ifa_flags & IFF_LOOPBACK) != 0});
    }
    ::freeifaddrs(list);
    snapshot.defaultRouteInterface = defaultRouteInterface();
    return snapshot;
}

QVariantMap localhostAddresses::addressesFrom(const Snapshot& snapshot)
{
    QVariantMap addresses;
    QString primary;
    for (const Interface& item : snapshot.interfaces) {
        if (item.address.isEmpty())
            continue;
        addresses.insert(item.name, item.address); // the last address of a name wins
        if (item.name == snapshot.defaultRouteInterface)
            primary = item.address;
    }
    // Without a default route, the first up, non-loopback interface in list order gives the
    // primary address.
    if (primary.isEmpty()) {
        for (const Interface& item : snapshot.interfaces) {
            if (item.up && !item.loopback && !item.address.isEmpty()) {
                primary = item.address;
                break;
            }
        }
    }
    if (!primary.isEmpty() && !addresses.contains(primaryKey()))
        addresses.insert(primaryKey(), primary);
    return addresses;
}

void localhostAddresses::list()
{
    // The source is copied under the lock so that neither it nor the posting runs while g_mutex is
    // held.
    Source source;
    {
        std::lock_guard lock(g_mutex);
        source = g_source;
    }
    const QVariantMap addresses = addressesFrom(source ? source() : systemSnapshot());
    platform::NotificationCenter::defaultCenter().post(resolvedNotification(), nullptr, addresses);
}

void localhostAddresses::listInBackground()
{
    {
        std::lock_guard lock(g_mutex);
        // The count rises before dispatch, so a waitUntilIdle called right after this already
        // waits for the look-up.
        ++g_running;
    }
    platform::DispatchQueue::global().async([] {
        list();
        std::lock_guard lock(g_mutex);
        // The count falls only after list() has posted, so a waiter wakes once every result is
        // out.
        if (--g_running == 0)
            g_idle.notify_all();
    });
}

void localhostAddresses::waitUntilIdle()
{
    std::unique_lock lock(g_mutex);
    // The predicate covers spurious wake-ups and returns at once when nothing is running.
    g_idle.wait(lock, [] { return g_running == 0; });
}

void localhostAddresses::setSource(Source source)
{
    std::lock_guard lock(g_mutex);
    g_source = std::move(source);
}
