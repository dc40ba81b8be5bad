#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include "core/SearchEngine.h"

class QNetworkAccessManager;
class QNetworkReply;

// Replaces the browser's search engines from the profile service: asks for
// "version.xml" under the settings' rootUrl and, when its number is newer
// than the one installed, fetches "profile.xml", merges its engines into the
// settings' engine table, stores the new number and posts "ProfileUpdated"
// (object: the manager). The service must be https (http only on the
// loopback); answers over kMaxAnswerBytes, not 2xx or with a document type
// are refused, and so are engines whose addresses are not http or https.
class ProfileManager
{
public:
    static ProfileManager& shared(); // main thread
    ProfileManager();
    ~ProfileManager();

    static QString profileUpdatedNotification(); // "ProfileUpdated"
    static constexpr qint64 kMaxAnswerBytes = 256 * 1024;

    void checkForUpdates();

    // The "version" of the first "Version" element (its leading digits), or nullopt.
    static std::optional<qint64> parseVersion(const QByteArray& answer);
    // The acceptable engines of a whole profile (its "Profile" element
    // closed), or nullopt.
    static std::optional<QList<SearchEngine>> parseProfile(const QByteArray& answer);
    // Whether the profile service may be asked at this address.
    static bool isAllowedServiceUrl(const QUrl& url);

private:
    void fetch(const QString& name, std::function<void(const QByteArray&)> handler);
    void versionArrived(const QByteArray& answer);
    void profileArrived(qint64 version, const QByteArray& answer);

    QObject m_context;
    QNetworkAccessManager* m_network = nullptr;
    QMap<QString, QByteArray> m_profileDictionary;
};
