#pragma once

#include <functional>

#include <QList>
#include <QString>
#include <QVariantMap>

// Finds this machine's IPv4 addresses. Each look-up runs on the global queue
// and posts "LocalhostAdressesResolved" on that thread, with the dictionary (interface
// name to dotted IPv4 text) as the notification's userInfo. The interface of
// the default IPv4 route is also listed as "en0" (the address the sharing
// screens show); without such a route, the first up, non-loopback interface
// with IPv4 is.
class localhostAddresses
{
public:
    struct Interface
    {
        QString name;
        QString address; // dotted IPv4; other families are not listed
        bool up = true;
        bool loopback = false;
    };
    // The interface list and the name of the default route's interface ("" none).
    struct Snapshot
    {
        QList<Interface> interfaces;
        QString defaultRouteInterface;
    };
    using Source = std::function<Snapshot()>;

    static QString resolvedNotification(); // "LocalhostAdressesResolved"
    static QString primaryKey(); // "en0"

    // Reads the list and posts the result on the calling thread.
    static void list();
    // Runs list() in the background.
    static void listInBackground();
    // Waits until every look-up started so far has posted.
    static void waitUntilIdle();

    // Replaces the system's interface list (tests); an empty source restores it.
    static void setSource(Source source);
    static QVariantMap addressesFrom(const Snapshot& snapshot);

private:
    static Snapshot systemSnapshot();
};
