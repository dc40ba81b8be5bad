#pragma once

#include <QByteArray>
#include <QString>

// How the Wi-Fi page reads what a browser sends: the Host it names, the paths
// of its links and the fields of its forms. All of it comes from the network.
namespace WifiPageRequest {

// A Host header split into its lower-cased name (an IPv6 literal without its
// brackets) and its port (80 when none is given); false when it is malformed.
bool splitHost(const QByteArray& header, QString* name, int* port);

// Whether a Host header names this machine ("localhost", its host name, its
// Bonjour name or an address of one of its interfaces) and the listening port.
bool namesThisServer(const QByteArray& hostHeader, int listeningPort);

// The folder a request path (percent-encoded) names inside the root ("" when
// none), with the decoded request path shown as the current folder.
QString folderForRequestPath(const QString& root, const QString& path, QString* shownPath);

// The item an encoded name (a delete button's value) names in the folder;
// "" when the folder is unknown or the name is not a single safe name.
QString deletionTarget(const QString& folder, const QString& encodedName);

// Whether a name a guest gives may name a file here: a safe single name
// without control characters (U+0000-U+001F, U+007F), which would let the
// name forge lines of a listing.
bool isAcceptableNewName(const QString& name);

// What a form field's file name leaves for the disk: a Windows path ("C:\\..."
// or "\\\\server\\...") reduced to its last component, and anything after a
// "/" (a backslash is part of a name here), with the few characters browsers
// percent-encode restored; "" when that is not an acceptable name.
QString uploadFileName(const QByteArray& raw);

// The value of the field `name` in an urlencoded form body, form-decoded;
// null when the body has no such field.
QString formField(const QByteArray& body, QByteArrayView name);

// The name the new-folder form's urlencoded body ("foldername=...") asks
// for; "" when it asks for none or for no acceptable name, and then
// *refused tells whether a name was given.
QString folderFormName(const QByteArray& body, bool* refused = nullptr);

// A new token for a page served: the page's forms send it back, and nothing
// is changed for a post without a token some page was given. The most recent
// tokens are kept.
QByteArray issuePageToken();
bool isPageToken(QByteArrayView token);

} // namespace WifiPageRequest
