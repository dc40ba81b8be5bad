/*
 * Maps each service address to a user-defaults key and a built-in default. The effective base
 * prefers a non-empty stored value over the default. Request URLs are built from that base plus a
 * path, with the path's segments checked before the join. The encoding helpers produce paths in
 * the form url() expects, and redirectPort() reads one more setting with its own range check.
 */
#include "CloudServiceSettings.h"

#include <array>

#include "foundation/UserDefaults.h"

namespace platform::CloudServiceSettings {

namespace {

// Pairs an address with its key and default; both strings are literals with static storage, so the
// pointers stay valid for the program's life.
struct Row
{
    Address address;
    const char* key;
    const char* value;
};

// One row per setting: its key and its default.
constexpr std::array<Row, 12> kSettings {{
    {DropboxApi, "dropboxApiUrl", "https://api.dropbox.com"},
    {DropboxContent, "dropboxContentUrl", "https://api-content.dropbox.com"},
    {DropboxWeb, "dropboxWebUrl", "https://www.dropbox.com"},
    {SkyDriveApi, "skyDriveApiUrl", "https://apis.live.net/v5.0"},
    {SkyDriveAuth, "skyDriveAuthUrl", "https://login.live.com"},
    {BoxApi, "boxApiUrl", "https://api.box.com"},
    {BoxUpload, "boxUploadUrl", "https://upload.box.com/api"},
    {BoxAuth, "boxAuthUrl", "https://account.box.com/api"},
    {GoogleAccounts, "googleAccountsUrl", "https://www.google.com"},
    {GoogleDocs, "googleDocsUrl", "https://docs.google.com"},
    {GoogleSpreadsheets, "googleSpreadsheetsUrl", "https://spreadsheets.google.com"},
    {GoogleAccountHelp, "googleAccountHelpUrl", "https://accounts.google.com/signup"},
}};

// The table is indexed by the enum's numeric value, so its rows must stay in exactly the enum's
// order and count, and the address must be one of the enum's values.
const Row& row(Address address)
{
    return kSettings[size_t(address)];
}

} // namespace

QString key(Address address)
{
    return QString::fromLatin1(row(address).key);
}

QString defaultValue(Address address)
{
    return QString::fromLatin1(row(address).value);
}

// An empty stored value falls back to the default. Every trailing slash is then removed, so
// appending a path that starts with "/" gives exactly one slash; a stored value ending in "//"
// loses both.
QString base(Address address)
{
    QString value = UserDefaults::standard().stringForKey(key(address));
    if (value.isEmpty())
        value = defaultValue(address);
    while (value.endsWith(u'/'))
        value.chop(1);
    return value;
}

void setBase(Address address, const QString& value)
{
    UserDefaults::standard().setValue(key(address), value);
}

QUrl url(Address address, const QString& path)
{
    // "." and ".." cannot be sent as names: URL handling removes them, and the
    // request would reach another address. Such an address is left invalid,
    // which the HTTP client refuses.
    const QString pathOnly = path.section(u'?', 0, 0);
    // Only the part before the first "?" is checked, so a query may hold dots. Each segment is
    // percent-decoded first, so "%2E%2E" is caught just as ".." is.
    for (const QString& segment : pathOnly.split(u'/')) {
        const QString decoded = QUrl::fromPercentEncoding(segment.toUtf8());
        if (decoded == u"." || decoded == u"..")
            return QUrl();
    }
    // The path is appended as given; TolerantMode lets QUrl correct stray unencoded characters
    // instead of rejecting the string.
    return QUrl(base(address) + path, QUrl::TolerantMode);
}

QString pathSegment(const QString& text)
{
    // With no exclusions "/" is encoded too, so a name holding a slash stays one segment; the
    // encoded output is ASCII, so the Latin-1 conversion is exact.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString encodedPath(const QString& path)
{
    // Splitting keeps empty parts, so a leading slash gives a leading empty segment that the join
    // restores: "/a b/c" becomes "/a%20b/c".
    const QStringList parts = path.split(u'/');
    QStringList encoded;
    for (const QString& part : parts)
        encoded.append(pathSegment(part));
    return encoded.join(u'/');
}

quint16 redirectPort()
{
    const qint64 port = UserDefaults::standard().integerForKey(QStringLiteral("oauthRedirectPort"));
    // Values outside 1..65535 become 0, the any-port default; 70000 or -1 both give 0.
    return port > 0 && port < 65536 ? quint16(port) : 0;
}

} // namespace platform::CloudServiceSettings
