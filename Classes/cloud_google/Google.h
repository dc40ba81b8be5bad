#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>

#include "foundation/Error.h"
#include "foundation/Locked.h"
#include "services/AtomFeed.h"

namespace platform {
class GDataClient;
}
class SheetImport;

// The cloud-document client, one per process: the account (the name in the
// user defaults under "login", the password in the keychain), the document
// list, deletion, the export of a document into the current folder, the
// import of a spreadsheet as a CSV sheet into the documents folder, and the
// upload of a file. Each operation reports through the status fields (busy,
// progress, lastMessage) and tells the one delegate after each step by
// calling its selector; a delegate that goes away is no longer told. Used on
// the main thread; the busy flag, the progress and the last message may be
// read from any thread.
class Google : public QObject
{
    Q_OBJECT
public:
    // The operation told about progress; its argument is this client, or
    // null where a step has none to give.
    using Selector = std::function<void(Google*)>;

    static Google& shared();
    static QString passwordKeychainKey(); // "google_password"

    // The account name, kept in the user defaults under "login".
    QString login() const;
    void setLogin(const QString& login);
    // The remembered password, kept in the keychain; "" when there is none.
    // Where the keychain cannot keep it, it is kept in memory for this run.
    QString password() const;
    // None (or "") forgets it, and the client counts as not connected.
    // False when the keychain could not keep it: it then lives in memory
    // until it is forgotten or the process ends, and is not remembered.
    bool setPassword(const std::optional<QString>& password);

    // True once the account's metadata was fetched; false again when the
    // password is forgotten or the service refuses the account.
    bool isConnected() const { return m_connected; }
    void setConnected(bool connected) { m_connected = connected; }
    // The busy flag of downloads and uploads; the screens clear it too.
    bool isUploadInProgress() const { return m_uploadInProgress; }
    void setUploadInProgress(bool busy) { m_uploadInProgress = busy; }
    // The running operation's progress, 0 to 1 (an upload starts at -0.01).
    float percentComplete() const { return m_percentComplete; }
    // The status or error text of the last operation; the screens show it
    // and set it back to "".
    QString lastMessage() const;
    void setLastMessage(const QString& message);

    QObject* delegate() const { return m_delegate; }
    void setDelegate(QObject* delegate) { m_delegate = delegate; }
    void setSelector(Selector selector) { m_selector = std::move(selector); }
    // Both at once.
    void setDelegate(QObject* delegate, Selector selector);

    // The document list: the last feed, the last fetch's error, and whether a
    // fetch is in flight (which the screens take for a sign-in still running).
    const std::optional<platform::AtomFeed>& docListFeed() const { return m_docListFeed; }
    const std::optional<platform::Error>& docListFetchError() const { return m_docListFetchError; }
    bool isDocListFetchInFlight() const { return m_docListFetchInFlight; }
    const std::optional<platform::AtomEntry>& metadataEntry() const { return m_metadataEntry; }

    // The two services, with the account set: the documents list only when
    // both the name and the password are given, the spreadsheets as they are.
    platform::GDataClient* docsService();
    platform::GDataClient* spreadsheetService();

    // Sets the delegate, then fetchDocList().
    void fetchDocListWithDelegate(QObject* delegate, Selector selector);
    // Fetches the document list and the account's metadata (which makes the
    // client connected); the sign-in happens on the way. The delegate is
    // told when each ends, the list last.
    void fetchDocList();
    // Deletes the entry; "Document deleted." and a new list fetch, or the
    // error in lastMessage. Returns "".
    QString deleteDoc(const platform::AtomEntry& entry);

    // Exports a document into the current folder under its title made safe
    // (a drawing as PDF, anything else as plain text), never replacing a
    // file: the next free name is taken. Returns "".
    QString downloadDoc(const platform::AtomEntry& entry);
    // Imports the first worksheet of the spreadsheet with the entry's title
    // into a new CSV sheet in the documents folder ("<title>.csv" without the
    // title's own extension, or the next free name). Returns "".
    QString downloadSpreadsheetDoc(const platform::AtomEntry& entry);
    // The path the last import wrote ("" before one succeeded).
    QString importedPath() const { return m_importedPath; }
    // The path the last export wrote.
    QString exportedPath() const { return m_exportedPath; }

    // Which of the spreadsheets is the document: the first with its title
    // and its update date, else the first with its title updated within the
    // hour either side, else the first with its title.
    static std::optional<qsizetype> matchingSpreadsheet(
        const QList<platform::AtomEntry>& spreadsheets, const platform::AtomEntry& document);

    // The upload table's MIME type and entry kind of an extension (compared
    // in lower case); none when the extension is not in the table.
    static std::optional<std::pair<QString, QString>> mimeTypeAndKindForExtension(const QString& extension);
    // Starts the upload of the file as a new document titled by the file's
    // name without a leading "." (the slug keeps the whole name). Returns ""
    // when it started, else "need MIME type for file %@" or "cannot read file
    // %@" with the path, and nothing changes.
    QString uploadFile(const QString& path);

    // Up to which row an import writes cells: the service's own cap of a
    // sheet, so that a hostile row number cannot grow the sheet without end.
    static constexpr int kMaxImportRows = 400000;

private:
    Google();
    void tellDelegate(Google* argument);
    void refused();
    void finishDocList();
    void finishOperation(float percent, const QString& message);
    void fetchFeedOfSpreadsheets();
    void spreadsheetsArrived(const std::optional<platform::AtomFeed>& feed, const platform::Error& error);
    void worksheetsArrived(const std::optional<platform::AtomFeed>& feed, const platform::Error& error);
    void fetchCells(const QString& url);
    void cellsArrived(
        const std::shared_ptr<SheetImport>& import, const QString& target, const platform::Error& error);
    void fetchLinkedFeed(const QString& url,
        void (Google::*arrived)(const std::optional<platform::AtomFeed>&, const platform::Error&));
    // A password an earlier version left in the user defaults moves into the
    // keychain, once.
    void moveOldPassword() const;
    // The next hand-out of a service sets its account again (and so signs in
    // again).
    void accountChanged();

    platform::GDataClient* m_docsService = nullptr;
    platform::GDataClient* m_spreadsheetService = nullptr;
    QString m_docsLogin, m_docsPassword, m_sheetsLogin, m_sheetsPassword;
    bool m_docsAccountSet = false;
    bool m_sheetsAccountSet = false;

    bool m_connected = false;
    std::atomic<bool> m_uploadInProgress = false;
    std::atomic<float> m_percentComplete = 0;
    platform::Locked<QString> m_lastMessage;
    mutable std::mutex m_passwordMutex;
    QString m_unstoredPassword; // a password the keychain could not keep
    QPointer<QObject> m_delegate;
    Selector m_selector;

    std::optional<platform::AtomFeed> m_docListFeed;
    std::optional<platform::Error> m_docListFetchError;
    bool m_docListFetchInFlight = false;
    bool m_metadataFetchInFlight = false;
    int m_docListGeneration = 0;
    std::optional<platform::AtomEntry> m_metadataEntry;

    platform::AtomEntry m_selectedDocument;
    platform::AtomEntry m_selectedSpreadsheet;
    int m_importGeneration = 0;
    QString m_importedPath;
    QString m_exportedPath;
};
