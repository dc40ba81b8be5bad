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

// Whether a request path is a "!DEL!" link: the marker starts its last
// component (a folder's link ends in "/"). Gives the path of the folder the
// link is in and the still encoded name after the marker.
bool isDeletionPath(const QString& path, QString* folderPath, QString* encodedName);

// The item a "!DEL!" link's encoded name names in the folder; "" when the
// folder is unknown or the name is not a single safe name.
QString deletionTarget(const QString& folder, const QString& encodedName);

// Whether a name a guest gives may name a file here: a safe single name
// without control characters (U+0000-U+001F, U+007F), which would let the
// name forge lines of a listing.
bool isAcceptableNewName(const QString& name);

// What a form field's file name leaves for the disk: its last component after
// "/" or "\", with the few characters browsers percent-encode restored; ""
// when that is not an acceptable name.
QString uploadFileName(const QByteArray& raw);

// The name the new-folder form's urlencoded body ("foldername=...") asks
// for; "" when it asks for none or for no acceptable name, and then
// *refused tells whether a name was given.
QString folderFormName(const QByteArray& body, bool* refused = nullptr);

} // namespace WifiPageRequest
