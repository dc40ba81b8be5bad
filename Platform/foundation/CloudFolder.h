#pragma once

#include <mutex>

#include <QByteArray>
#include <QObject>
#include <QString>

class QFileSystemWatcher;

namespace platform {

// The stand-in for the ubiquity container: a folder the user chose (for
// example one another program keeps in sync). The account counts as signed in
// while that folder is set and exists; its identity token is derived from the
// folder's canonical path. Reads are safe from any thread; the signal is
// emitted on the main thread.
class CloudFolder : public QObject
{
    Q_OBJECT

public:
    static CloudFolder& shared();
    static QString settingsKey(); // "cloudFolder" in the user defaults

    // The chosen folder; empty when none is set or it does not exist.
    QString containerPath() const;
    // Stores the folder (empty forgets it) and reports an identity change.
    void setContainerPath(const QString& path);
    bool isSignedIn() const;
    // A SHA-256 of the folder's canonical path (hex), so different spellings
    // of one folder give one identity; empty while signed out.
    QByteArray identityToken() const;
    QString defaultUbiquityContainer() const;

    // Checks the folder now and emits identityChanged() when the token moved.
    // The folder is also watched, so a removal or return is noticed by itself.
    void refresh();

signals:
    void identityChanged();

private:
    CloudFolder();
    void noteToken(const QByteArray& token);
    void updateWatch();

    mutable std::mutex m_mutex;
    QByteArray m_lastToken;
    QFileSystemWatcher* m_watcher = nullptr; // main thread only
};

} // namespace platform
