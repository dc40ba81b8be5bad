#pragma once

#include <QString>
#include <QUrl>

namespace platform {

// The services' base addresses: user-defaults keys with the services' own
// addresses as defaults, so that a test or a benchmark can point a client at
// a server of its own.
namespace CloudServiceSettings {

enum Address {
    DropboxApi, // "dropboxApiUrl"
    DropboxContent, // "dropboxContentUrl"
    DropboxWeb, // "dropboxWebUrl"
    SkyDriveApi, // "skyDriveApiUrl"
    SkyDriveAuth, // "skyDriveAuthUrl"
    BoxApi, // "boxApiUrl"
    BoxUpload, // "boxUploadUrl"
    BoxAuth, // "boxAuthUrl"
    GoogleAccounts, // "googleAccountsUrl"
    GoogleDocs, // "googleDocsUrl"
    GoogleSpreadsheets, // "googleSpreadsheetsUrl"
    GoogleAccountHelp, // "googleAccountHelpUrl": where a new account is made
};

QString key(Address address);
QString defaultValue(Address address);
// The setting's base address (without a trailing "/").
QString base(Address address);
void setBase(Address address, const QString& value);
// The base address followed by `path` (already percent-encoded where needed);
// an invalid address when a segment of the path is "." or "..".
QUrl url(Address address, const QString& path);

// One path segment from a service's identifier or name, percent-encoded
// ("/" included).
QString pathSegment(const QString& text);
// A slash-separated service path with each segment encoded as above.
QString encodedPath(const QString& path);

// The loopback port sign-in returns come to: the setting "oauthRedirectPort",
// 0 (any free port) by default.
quint16 redirectPort();

} // namespace CloudServiceSettings

} // namespace platform
