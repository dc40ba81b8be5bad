/*
 * Checks what a browser sends the Wi-Fi page before anything on disk is touched. Host headers are
 * split by splitHost and matched against this machine through a cache of its name and addresses.
 * Request paths and form names are percent-decoded and then confined to the shared root, or
 * refused when they are not a single safe name; upload file names are cut to their last component.
 * A token issued with each served page goes into a bounded set that later posts are checked
 * against. The cache and the token set are process-wide singletons, each guarded by a mutex.
 */
#include "sharing/WifiPageRequest.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QSet>
#include <QSysInfo>
#include <QUrl>

#include "foundation/Paths.h"

namespace Paths = platform::Paths;

namespace WifiPageRequest {

namespace {

// Turns the text into Latin-1 bytes and decodes its %XX escapes as UTF-8, so "a%20b" becomes "a
// b".
QString percentDecoded(const QString& text)
{
    return QUrl::fromPercentEncoding(text.toLatin1());
}

// The machine's name and addresses, kept for a second: every request's Host
// is checked against them, and a lookup of the addresses asks the system for
// every interface. An address not among them is looked up at once (one the
// machine has just gained is found); one it has just lost counts for at most
// that second.
class MachineNames
{
public:
    static constexpr qint64 kValidityMs = 1000;

    bool hasName(const QString& name)
    {
        std::lock_guard guard(m_lock);
        // The host name is asked of the system at most once a second and lower-cased, matching
        // splitHost's lower-cased header.
        if (!m_nameAge.isValid() || m_nameAge.hasExpired(kValidityMs)) {
            m_name = QSysInfo::machineHostName().toLower();
            m_nameAge.start();
        }
        // An empty host name matches nothing; "name.local" is accepted as the Bonjour form.
        return !m_name.isEmpty() && (name == m_name || name == m_name + QLatin1String(".local"));
    }

    bool hasAddress(const QHostAddress& address)
    {
        std::lock_guard guard(m_lock);
        if (m_addressesAge.isValid() && !m_addressesAge.hasExpired(kValidityMs) && contains(address))
            return true;
        // Not among them, or known too long: asked anew.
        m_addresses = QNetworkInterface::allAddresses();
        m_addressesAge.start();
        return contains(address);
    }

private:
    bool contains(const QHostAddress& address) const
    {
        // TolerantConversion lets an IPv4 address match its IPv4-mapped IPv6 form, as a dual-stack
        // socket may report it.
        return std::any_of(m_addresses.begin(), m_addresses.end(), [&address](const QHostAddress& a) {
            return a.isEqual(address, QHostAddress::TolerantConversion);
        });
    }

    std::mutex m_lock;
    QString m_name;
    QElapsedTimer m_nameAge;
    QList<QHostAddress> m_addresses;
    QElapsedTimer m_addressesAge;
};

MachineNames& machineNames()
{
    static MachineNames names;
    return names;
}

// Whether a host name is this machine: "localhost", its host name, its
// Bonjour name, or an address of one of its interfaces.
bool isThisMachine(const QString& name)
{
    if (name == QLatin1String("localhost"))
        return true;
    // An address is told without asking the system for the host name.
    const QHostAddress address(name);
    // A text that does not parse as an address is taken as a host name.
    if (address.isNull())
        return machineNames().hasName(name);
    if (address.isLoopback())
        return true;
    return machineNames().hasAddress(address);
}

} // namespace

bool splitHost(const QByteArray& header, QString* name, int* port)
{
    QByteArray host = header.trimmed().toLower();
    QByteArray portText;
    if (host.startsWith('[')) {
        const qsizetype close = host.indexOf(']');
        // An opening bracket without its closing one is malformed.
        if (close < 0)
            return false;
        portText = host.mid(close + 1);
        host = host.mid(1, close - 1);
        // Only ":port" may follow the bracket, so "[::1]x" is refused.
        if (!portText.isEmpty() && !portText.startsWith(':'))
            return false;
        portText = portText.mid(1);
    } else if (const qsizetype colon = host.indexOf(':'); colon >= 0) {
        // Without brackets the first colon starts the port, so an unbracketed IPv6 literal such as
        // "::1" leaves an empty host and is refused.
        portText = host.mid(colon + 1);
        host.truncate(colon);
    }
    if (host.endsWith('.'))
        host.chop(1);
    // No port means 80, and a port that is not a number, as in "host:abc", makes the header
    // malformed. Example: "Example.local.:8080" gives "example.local" and 8080.
    bool ok = true;
    *port = portText.isEmpty() ? 80 : portText.toInt(&ok);
    *name = QString::fromLatin1(host);
    return ok && !host.isEmpty();
}

bool namesThisServer(const QByteArray& hostHeader, int listeningPort)
{
    QString name;
    int port = 0;
    // The port is compared first, so a header naming another port never costs a hostname or
    // interface lookup.
    return splitHost(hostHeader, &name, &port) && port == listeningPort && isThisMachine(name);
}

QString folderForRequestPath(const QString& root, const QString& path, QString* shownPath)
{
    QString relative = path;
    // Leading slashes are stripped so that confine receives a path relative to the root.
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    // Without a result from confine, or when the result is not a folder, the empty string is
    // returned and shownPath is left unchanged.
    const std::optional<QString> folder = Paths::confine(root, relative, true);
    if (!folder || !QFileInfo(*folder).isDir())
        return QString();
    if (shownPath) {
        // Decoded and framed with slashes: "/a%20b" is shown as "/a b/".
        QString shown = QLatin1Char('/') + percentDecoded(relative);
        if (!shown.endsWith(QLatin1Char('/')))
            shown += QLatin1Char('/');
        *shownPath = shown;
    }
    return *folder;
}

QString deletionTarget(const QString& folder, const QString& encodedName)
{
    // Decoded before the check, so an encoded "%2F" reaches isSafeChildName as a real slash.
    const QString name = percentDecoded(encodedName);
    if (folder.isEmpty() || !Paths::isSafeChildName(name))
        return QString();
    return Paths::join(folder, name);
}

bool isAcceptableNewName(const QString& name)
{
    // U+0000 to U+001F and U+007F count as control characters.
    const bool control = std::any_of(
        name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
    return !control && Paths::isSafeChildName(name);
}

QString uploadFileName(const QByteArray& raw)
{
    // lastIndexOf gives -1 when there is no slash, so the whole name is kept.
    QByteArray name = raw.mid(raw.lastIndexOf('/') + 1);
    // A browser of Windows may send the whole path it read the file from.
    const bool drivePath = name.size() >= 3 && std::isalpha(static_cast<unsigned char>(name.at(0)))
        && name.at(1) == ':' && name.at(2) == '\\';
    // "C:\Users\me\a.txt" and "\\server\share\a.txt" both become "a.txt"; elsewhere a backslash
    // stays, so "a\b.txt" keeps it in the name.
    if (drivePath || name.startsWith("\\\\"))
        name = name.mid(name.lastIndexOf('\\') + 1);
    // Restoring %0D and %0A as CR and LF makes isAcceptableNewName refuse such a name; %22 becomes
    // a plain quote.
    name.replace("%22", "\"").replace("%0D", "\r").replace("%0A", "\n");
    const QString text = QString::fromUtf8(name);
    return isAcceptableNewName(text) ? text : QString();
}

QString formField(const QByteArray& body, QByteArrayView name)
{
    // The first field with the name wins; a piece without "=" counts as that field with an empty
    // value.
    for (const QByteArray& piece : body.split('&')) {
        const qsizetype equals = piece.indexOf('=');
        if (QByteArrayView(piece.constData(), equals < 0 ? piece.size() : equals) != name)
            continue;
        QByteArray value = equals < 0 ? QByteArray("") : piece.mid(equals + 1);
        // "+" becomes a space before percent-decoding, so "a+b%2Bc" reads "a b+c".
        value.replace('+', ' ');
        return QUrl::fromPercentEncoding(value);
    }
    return QString();
}

QString folderFormName(const QByteArray& body, bool* refused)
{
    if (refused)
        *refused = false;
    const QString name = formField(body, "foldername");
    if (isAcceptableNewName(name))
        return name;
    // Set only when a non-empty name was refused; a missing or empty field leaves it false.
    if (refused)
        *refused = !name.isEmpty();
    return QString();
}

namespace {

class PageTokens
{
public:
    static constexpr qsizetype kKept = 4096;

    QByteArray issue()
    {
        // Two 64-bit random values in hex, drawn before the lock is taken.
        const QByteArray token = QByteArray::number(QRandomGenerator::system()->generate64(), 16)
            + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
        std::lock_guard guard(m_lock);
        // Once 4096 tokens are kept, the oldest is forgotten first, so a page left open while 4096
        // newer pages are served has its posts refused.
        if (m_order.size() == kKept)
            m_issued.remove(m_order.takeFirst());
        m_order.append(token);
        m_issued.insert(token);
        return token;
    }

    bool holds(QByteArrayView token)
    {
        std::lock_guard guard(m_lock);
        // The empty token never matches, even if some entry were empty.
        return !token.isEmpty() && m_issued.contains(token.toByteArray());
    }

private:
    std::mutex m_lock;
    QList<QByteArray> m_order;
    QSet<QByteArray> m_issued;
};

PageTokens& pageTokens()
{
    static PageTokens tokens;
    return tokens;
}

} // namespace

QByteArray issuePageToken()
{
    return pageTokens().issue();
}

bool isPageToken(QByteArrayView token)
{
    return pageTokens().holds(token);
}

} // namespace WifiPageRequest
