/*
 * Implements the process-wide Google account client for documents and spreadsheets. It keeps the
 * login in user defaults and the password in the keychain, and it builds two GDataClient services
 * whose credentials follow them. Listing, deleting, exporting, importing a spreadsheet and
 * uploading each start a service call and report through one delegate callback, updating the
 * progress, the busy flag and the last message along the way. An import is a chain: find the
 * spreadsheet matching the chosen document, read its worksheets, then stream the first worksheet's
 * cells into a SheetImport on the document queue and write it as a new file. Generation counters
 * drop answers that belong to superseded work.
 */
#include "Google.h"

#include <memory>

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>

#include "RelativeReferences.h"
#include "core/Context.h"
#include "core/Directory.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Keychain.h"
#include "foundation/Log.h"
#include "foundation/MainHandBack.h"
#include "foundation/Paths.h"
#include "foundation/SafeFileName.h"
#include "foundation/UserDefaults.h"
#include "net/DownloadTarget.h"
#include "services/GDataClient.h"
#include "spreadsheet/GridConstants.h"
#include "spreadsheet/Pair.h"
#include "spreadsheet/Spreadsheet.h"
#include "spreadsheet/SpreadsheetMetadata.h"

using platform::AtomCell;
using platform::AtomEntry;
using platform::AtomFeed;
using platform::Error;
using platform::GDataClient;

namespace {

// User-defaults key that holds the account login.
const QString kLoginKey = QStringLiteral("login");
// Where an earlier version kept the password, in the clear.
const QString kOldPasswordKey = QStringLiteral("password");

// One row of the upload table: a lower-case extension, the MIME type that is sent and the document
// kind given to the service.
struct UploadType
{
    const char* extension;
    const char* mimeType;
    const char* kind;
};

// Searched in this order; the first row of an extension wins.
constexpr UploadType kUploadTypes[] = {
    {"csv", "text/csv", "document"},
    {"doc", "application/msword", "document"},
    {"ods", "application/vnd.oasis.opendocument.spreadsheet", "spreadsheet"},
    {"odt", "application/vnd.oasis.opendocument.text", "document"},
    {"pps", "application/vnd.ms-powerpoint", "presentation"},
    {"ppt", "application/vnd.ms-powerpoint", "presentation"},
    {"rtf", "application/rtf", "document"},
    {"sxw", "application/vnd.sun.xml.writer", "document"},
    {"txt", "text/plain", "document"},
    {"xls", "application/vnd.ms-excel", "spreadsheet"},
    {"jpg", "image/jpeg", "document"},
    {"jpeg", "image/jpeg", "document"},
    {"png", "image/png", "document"},
    {"bmp", "image/bmp", "document"},
    {"gif", "image/gif", "document"},
    {"html", "text/html", "document"},
    {"htm", "text/html", "document"},
    {"tsv", "text/tab-separated-values", "document"},
    {"tab", "text/tab-separated-values", "document"},
    {"pdf", "application/pdf", "document"},
};

// A file of a kind outside the table.
const QString kPlainFileKind = QStringLiteral("file");

// How far apart a spreadsheet's and its document's update dates may lie
// and still count as the same upload (seconds, both ends excluded).
constexpr qint64 kUpdateWindowSeconds = 3600;

// Puts the path in place of every "%@": "cannot read file %@" with "/a.txt" gives "cannot read
// file /a.txt".
QString withPath(const char* format, const QString& path)
{
    return QString::fromLatin1(format).replace(QLatin1String("%@"), path);
}

// "Budget.xls" gives "Budget.csv": the title made a safe file name, its own
// extension dropped.
QString csvNameForTitle(const QString& title)
{
    QString name = platform::safeFileName(title);
    const qsizetype dot = name.lastIndexOf(u'.');
    // dot > 0 keeps a leading dot, so a name whose only dot comes first is kept whole before
    // ".csv" is added.
    if (dot > 0)
        name.truncate(dot);
    return name + QStringLiteral(".csv");
}

} // namespace

// An imported worksheet: filled on the document queue as its cells arrive,
// then written once, never replacing a file. Used on that queue only.
class SheetImport
{
public:
    // The URL given to each new Spreadsheet the import creates; write may save the sheet somewhere
    // else.
    explicit SheetImport(const QString& path)
        : m_url(QUrl::fromLocalFile(path))
    {
    }

    // `restart`: the cells added before no longer count.
    void add(const QList<AtomCell>& cells, bool restart)
    {
        // The first batch, or any restart, replaces the sheet with a new empty one.
        if (!m_sheet || restart)
            m_sheet = std::make_shared<Spreadsheet>(m_url);
        for (const AtomCell& imported : cells) {
            const Pair pair = Pair::pairFromReference(imported.title);
            // References that parse to negative indices, columns past the grid and rows from
            // kMaxImportRows on are skipped.
            if (pair.x() < 0 || pair.x() >= grid::maxColumns || pair.y() < 0
                || pair.y() >= Google::kMaxImportRows)
                continue;
            Cell* cell = m_sheet->cellAtRow(pair.y(), pair.x());
            if (!cell)
                continue;
            const QString& input = imported.inputValue;
            // Formulas are rewritten relative to the cell's own position; plain values are stored
            // as they came.
            cell->setValue(input.startsWith(u'=') ? RelativeReferences::toA1(input, pair) : input);
        }
    }

    // Writes the sheet as a new file at `path` and closes it (its sidecar
    // too). Empty when done, else the message to show.
    QString write(const QString& path)
    {
        // Creates the sheet when no cells ever arrived, so an empty worksheet still writes a file.
        add({}, false);
        Error error;
        if (!m_sheet->save(QUrl::fromLocalFile(path),
                platform::PlatformDocument::SaveOperation::ForCreatingNew, &error)) {
            qCWarning(lcCloud).noquote() << "cannot create the imported sheet:" << error.description;
            return QStringLiteral("Error Downloading.");
        }
        // A failed save and a failed close return different messages, which the caller shows as
        // given.
        if (!m_sheet->close(&error)) {
            qCWarning(lcCloud).noquote() << "cannot save the imported sheet:" << error.description;
            return QStringLiteral("Error Saving.");
        }
        return {};
    }

private:
    QUrl m_url;
    std::shared_ptr<Spreadsheet> m_sheet;
};

Google& Google::shared()
{
    static Google* google = new Google; // made once, thread-safe; lives as long as the process
    return *google;
}

Google::Google() = default;

QString Google::passwordKeychainKey()
{
    return QStringLiteral("google_password");
}

// Moves a password left in user defaults into the keychain and then deletes the defaults entry; an
// empty stored value is simply removed. If the keychain write fails, both places are left as they
// are, so the next read tries again.
void Google::moveOldPassword() const
{
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    if (!defaults.contains(kOldPasswordKey))
        return;
    const QString old = defaults.stringForKey(kOldPasswordKey);
    Error error;
    if (!old.isEmpty() && !platform::Keychain::shared().writePassword(passwordKeychainKey(), old, &error)) {
        // Kept where it is until the keychain takes it.
        qCWarning(lcCloud).noquote() << "cannot move the stored password into the keychain:"
                                     << error.description;
        return;
    }
    defaults.remove(kOldPasswordKey);
    defaults.synchronize();
}

QString Google::login() const
{
    return platform::UserDefaults::standard().stringForKey(kLoginKey);
}

void Google::setLogin(const QString& login)
{
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    defaults.setValue(kLoginKey, login);
    defaults.synchronize();
    // Makes both services apply the credentials again on their next use.
    accountChanged();
}

void Google::accountChanged()
{
    // Clearing the flags forces docsService and spreadsheetService to call setCredentials even
    // when the values compare equal.
    m_docsAccountSet = false;
    m_sheetsAccountSet = false;
}

QString Google::password() const
{
    {
        // A password that the keychain refused is held in memory and takes precedence over the
        // keychain.
        std::lock_guard lock(m_passwordMutex);
        if (!m_unstoredPassword.isEmpty())
            return m_unstoredPassword;
    }
    moveOldPassword();
    const platform::KeychainRead read = platform::Keychain::shared().readPassword(passwordKeychainKey());
    if (read.status == platform::KeychainStatus::Error)
        qCWarning(lcCloud).noquote() << "cannot read the cloud-document password:" << read.error.description;
    // A missing entry or a read error both give an empty password.
    return read.ok() ? read.value : QString();
}

bool Google::setPassword(const std::optional<QString>& password)
{
    Error error;
    // No value or an empty one means forget: the keychain entry is removed and the account is
    // marked not connected.
    const bool forget = !password || password->isEmpty();
    const bool stored = forget
        ? platform::Keychain::shared().removePassword(passwordKeychainKey(), &error)
        : platform::Keychain::shared().writePassword(passwordKeychainKey(), *password, &error);
    if (!stored)
        qCWarning(lcCloud).noquote() << "cannot update the cloud-document password:" << error.description;
    {
        std::lock_guard lock(m_passwordMutex);
        // For example, a write that fails keeps the new password in memory so that password()
        // still returns it; a successful write or a forget clears the copy.
        m_unstoredPassword = forget || stored ? QString() : *password;
    }
    if (forget)
        m_connected = false;
    accountChanged();
    // A forget reports true even when the removal itself failed.
    return stored || forget;
}

QString Google::lastMessage() const
{
    return m_lastMessage.get();
}

void Google::setLastMessage(const QString& message)
{
    m_lastMessage.set(message);
}

void Google::setDelegate(QObject* delegate, Selector selector)
{
    m_delegate = delegate;
    m_selector = std::move(selector);
}

void Google::tellDelegate(Google* argument)
{
    // Without both a delegate and a selector nobody is told; the delegate is only checked here and
    // is never passed on.
    if (!m_delegate || !m_selector)
        return;
    const Selector selector = m_selector; // the callee may set another
    selector(argument);
}

void Google::refused()
{
    // Connected to the authenticationRefused signal of both services.
    m_connected = false;
}

GDataClient* Google::docsService()
{
    // Created once, with this as parent; every call still checks the credentials below.
    if (!m_docsService) {
        m_docsService = new GDataClient(GDataClient::Service::Documents, this);
        connect(m_docsService, &GDataClient::authenticationRefused, this, &Google::refused);
    }
    QString name = login();
    QString secret = password();
    // A login without a password, or a password without a login, is sent as no account at all.
    if (name.isEmpty() || secret.isEmpty())
        name.clear(), secret.clear();
    // Setting the account forgets the sign-in: only when it changed.
    if (!m_docsAccountSet || name != m_docsLogin || secret != m_docsPassword) {
        m_docsAccountSet = true;
        m_docsLogin = name;
        m_docsPassword = secret;
        m_docsService->setCredentials(name, secret);
    }
    return m_docsService;
}

GDataClient* Google::spreadsheetService()
{
    if (!m_spreadsheetService) {
        m_spreadsheetService = new GDataClient(GDataClient::Service::Spreadsheets, this);
        connect(m_spreadsheetService, &GDataClient::authenticationRefused, this, &Google::refused);
    }
    const QString name = login();
    const QString secret = password();
    if (!m_sheetsAccountSet || name != m_sheetsLogin || secret != m_sheetsPassword) {
        m_sheetsAccountSet = true;
        m_sheetsLogin = name;
        m_sheetsPassword = secret;
        m_spreadsheetService->setCredentials(name, secret);
    }
    return m_spreadsheetService;
}

void Google::fetchDocListWithDelegate(QObject* delegate, Selector selector)
{
    setDelegate(delegate, std::move(selector));
    fetchDocList();
}

void Google::fetchDocList()
{
    // Clears the previous results and marks both fetches as in flight before anything is sent.
    m_docListFeed.reset();
    m_docListFetchError.reset();
    m_docListFetchInFlight = true;
    m_metadataFetchInFlight = true;
    m_metadataEntry.reset();
    setLastMessage(QString());
    // Bumping the generation makes the handlers ignore answers to any earlier listing.
    const int generation = ++m_docListGeneration;
    // Shared by both handlers, so that finishDocList runs only after both have answered, whichever
    // answers last.
    auto listDone = std::make_shared<bool>(false);
    GDataClient* service = docsService();
    service->fetchDocumentList(
        this, [this, generation, listDone](const std::optional<AtomFeed>& feed, const Error& error) {
            if (generation != m_docListGeneration)
                return;
            m_docListFeed = feed;
            // An error is recorded, but the feed that came with it is still kept.
            if (!error.isNull())
                m_docListFetchError = error;
            *listDone = true;
            if (!m_metadataFetchInFlight)
                finishDocList();
        });
    service->fetchMetadata(
        this, [this, generation, listDone](const std::optional<AtomEntry>& entry, const Error& error) {
            if (generation != m_docListGeneration)
                return;
            m_metadataEntry = entry;
            m_metadataFetchInFlight = false;
            // The account counts as connected only once the metadata fetch succeeds.
            if (error.isNull())
                m_connected = true;
            else
                qCWarning(lcCloud).noquote() << "Error fetching user metadata:" << error.description;
            tellDelegate(nullptr);
            // The list is told last, so that its screens see the client connected.
            if (*listDone)
                finishDocList();
        });
}

void Google::finishDocList()
{
    // Cleared before the delegate is told, so the delegate sees the listing as done.
    m_docListFetchInFlight = false;
    tellDelegate(nullptr);
}

QString Google::deleteDoc(const AtomEntry& entry)
{
    // Returns an empty string at once; the result arrives through the last message and the
    // delegate, and a success also starts a new listing.
    docsService()->deleteEntry(entry, this, [this](const Error& error) {
        if (!error.isNull()) {
            setLastMessage(error.description);
        } else {
            setLastMessage(QStringLiteral("Document deleted."));
            fetchDocList();
        }
        tellDelegate(this);
    });
    return {};
}

void Google::finishOperation(float percent, const QString& message)
{
    // Common end of export, import and upload: sets the progress and the message, clears the busy
    // flag and tells the delegate.
    m_percentComplete = percent;
    setLastMessage(message);
    m_uploadInProgress = false;
    tellDelegate(this);
}

QString Google::downloadDoc(const AtomEntry& entry)
{
    m_uploadInProgress = true;
    m_percentComplete = 0;
    tellDelegate(this);
    const std::optional<QString> target
        = platform::safeTargetPath(Directory::currentDirectory(), entry.title);
    // No free place for the title in the current directory, or no content address, ends the
    // download at once.
    if (!target || entry.contentSrc.isEmpty()) {
        qCWarning(lcCloud) << "the document has no content address or no place in the folder";
        finishOperation(0, QStringLiteral("Error Downloading."));
        return {};
    }
    // Drawings are exported as PDF and every other kind as text.
    const QString format = entry.kind == u"drawing" ? QStringLiteral("pdf") : QStringLiteral("txt");
    // If the name is already taken, the callback supplies a similar unused path instead of
    // overwriting the file.
    docsService()->exportEntry(entry, format,
        std::make_unique<platform::DownloadTarget>(*target, platform::DownloadTarget::Mode::KeepExisting,
            [](const QString& taken) { return Directory::uniqueFilePathLike(taken); }),
        this, [this](const QString& path, const Error& error) {
            if (!error.isNull()) {
                qCWarning(lcCloud).noquote() << "Error saving document:" << error.description;
                m_uploadInProgress = false;
                setLastMessage(QStringLiteral("Fetcher error: %1").arg(error.description));
                tellDelegate(this);
                return;
            }
            // The final path, which may differ from the target chosen above.
            m_exportedPath = path;
            finishOperation(1.0f, QStringLiteral("Download Complete."));
        });
    // Progress shows 0.15 while the export runs.
    m_percentComplete = 0.15f;
    tellDelegate(nullptr);
    return {};
}

QString Google::downloadSpreadsheetDoc(const AtomEntry& entry)
{
    m_selectedDocument = entry;
    m_selectedSpreadsheet = {};
    // Bumping the generation makes the handlers of any import still running ignore their answers.
    ++m_importGeneration;
    // Busy before the first step tells anyone, so no listener takes it for the end.
    m_uploadInProgress = true;
    m_percentComplete = 0;
    fetchFeedOfSpreadsheets();
    tellDelegate(this);
    return {};
}

void Google::fetchFeedOfSpreadsheets()
{
    const int generation = m_importGeneration;
    spreadsheetService()->fetchSpreadsheets(
        this, [this, generation](const std::optional<AtomFeed>& feed, const Error& error) {
            if (generation == m_importGeneration)
                spreadsheetsArrived(feed, error);
        });
    tellDelegate(this);
}

void Google::fetchLinkedFeed(
    const QString& url, void (Google::*arrived)(const std::optional<AtomFeed>&, const Error&))
{
    const int generation = m_importGeneration;
    spreadsheetService()->fetchFeed(QUrl(url), true, this,
        [this, generation, arrived](const std::optional<AtomFeed>& feed, const Error& error) {
            if (generation == m_importGeneration)
                (this->*arrived)(feed, error);
        });
    tellDelegate(this);
}

void Google::spreadsheetsArrived(const std::optional<AtomFeed>& feed, const Error& error)
{
    if (!error.isNull() || !feed)
        return finishOperation(0, error.description);
    const auto found = matchingSpreadsheet(feed->entries, m_selectedDocument);
    if (!found)
        return finishOperation(0, QStringLiteral("Could not find spreadsheet on server."));
    m_selectedSpreadsheet = feed->entries.at(*found);
    // Progress steps: 0.4 once the spreadsheet is found, 0.8 once its worksheets arrive and 1.0
    // when the file is written.
    m_percentComplete = 0.4f;
    const QString worksheets = m_selectedSpreadsheet.link(platform::AtomRel::worksheetsFeed);
    if (worksheets.isEmpty())
        return finishOperation(0, QStringLiteral("Error Downloading."));
    fetchLinkedFeed(worksheets, &Google::worksheetsArrived);
}

// Makes three passes over the spreadsheets that share the document's title: same update time, then
// within an hour either way, then any. For example, with the document updated at 10:00 and sheets
// at 10:30 and 09:59:59, there is no exact match, so the first one within 3600 seconds in list
// order, 10:30, is chosen.
std::optional<qsizetype> Google::matchingSpreadsheet(
    const QList<AtomEntry>& spreadsheets, const AtomEntry& document)
{
    const QDateTime updated = document.updated;
    const auto find
        = [&](const std::function<bool(const AtomEntry&)>& dateMatches) -> std::optional<qsizetype> {
        for (qsizetype i = 0; i < spreadsheets.size(); ++i) {
            if (spreadsheets[i].title == document.title && dateMatches(spreadsheets[i]))
                return i;
        }
        return std::nullopt;
    };
    if (const auto same = find([&](const AtomEntry& e) { return e.updated == updated; }))
        return same;
    if (const auto near = find([&](const AtomEntry& e) {
            // Invalid dates never count as near; a gap of exactly 3600 seconds does not count
            // either.
            return e.updated.isValid() && updated.isValid()
                && std::abs(updated.secsTo(e.updated)) < kUpdateWindowSeconds;
        }))
        return near;
    return find([](const AtomEntry&) { return true; });
}

void Google::worksheetsArrived(const std::optional<AtomFeed>& feed, const Error& error)
{
    if (!error.isNull() || !feed)
        return finishOperation(0, error.description);
    // No worksheets ends the import with the progress left at 0.4.
    if (feed->entries.isEmpty())
        return finishOperation(
            m_percentComplete, QStringLiteral("Spreadsheet contains no worksheets. Download Aborted."));
    m_percentComplete = 0.8f;
    // Only the first worksheet is imported.
    const QString cells = feed->entries.first().link(platform::AtomRel::cellsFeed);
    if (cells.isEmpty())
        return finishOperation(0, QStringLiteral("Error Downloading."));
    fetchCells(cells);
}

void Google::fetchCells(const QString& url)
{
    // The file goes to the home directory, not the current one, and is named after the
    // spreadsheet.
    const std::optional<QString> target
        = platform::safeTargetPath(Directory::homeDirectory(), csvNameForTitle(m_selectedSpreadsheet.title));
    if (!target)
        return finishOperation(0, QStringLiteral("Error Downloading."));
    // The sheet fills on the document queue while the rest is read.
    auto import = std::make_shared<SheetImport>(*target);
    const int generation = m_importGeneration;
    spreadsheetService()->fetchCells(
        QUrl(url), this,
        [this, generation, import](const QList<AtomCell>& cells, bool restart) {
            // Each batch is queued to the document queue; batches from a stale generation are
            // dropped.
            if (generation == m_importGeneration)
                Context::iCloudQueue().async([import, cells, restart] { import->add(cells, restart); });
        },
        [this, generation, import, target = *target](const std::optional<AtomFeed>&, const Error& error) {
            if (generation == m_importGeneration)
                cellsArrived(import, target, error);
        });
    tellDelegate(this);
}

void Google::cellsArrived(
    const std::shared_ptr<SheetImport>& import, const QString& target, const Error& error)
{
    if (!error.isNull())
        return finishOperation(0, error.description);
    // The unique path is chosen only once all cells are in, so an existing file is never replaced.
    const QString path = Directory::uniqueFilePathLike(target);
    const int generation = m_importGeneration;
    // write is queued on the same queue as the add calls, and its result comes back through the
    // main-thread handler.
    platform::runThenOnMain(
        Context::iCloudQueue(), this, [path, import] { return import->write(path); },
        [this, generation, path](const QString& failure) {
            if (generation != m_importGeneration)
                return;
            // The imported path is set only on success.
            if (failure.isEmpty())
                m_importedPath = path;
            finishOperation(failure.isEmpty() ? 1.0f : 0.0f,
                failure.isEmpty() ? QStringLiteral("Download Complete.") : failure);
        });
}

std::optional<std::pair<QString, QString>> Google::mimeTypeAndKindForExtension(const QString& extension)
{
    // The lookup ignores case: "PDF" gives application/pdf with the kind document; an extension
    // outside the table gives nullopt.
    const QString lower = extension.toLower();
    for (const UploadType& type : kUploadTypes) {
        if (lower == QLatin1String(type.extension))
            return std::pair {QString::fromLatin1(type.mimeType), QString::fromLatin1(type.kind)};
    }
    return std::nullopt;
}

QString Google::uploadFile(const QString& path)
{
    const QString name = platform::Paths::lastComponent(path);
    GDataClient::Upload upload;
    upload.path = path;
    upload.slug = name;
    // A leading dot is dropped from the title only, so ".notes.txt" is titled "notes.txt" while
    // the slug keeps the full name.
    upload.title = name.startsWith(u'.') ? name.mid(1) : name;
    if (const auto known = mimeTypeAndKindForExtension(platform::Paths::pathExtension(name))) {
        upload.mimeType = known->first;
        upload.kind = known->second;
    } else {
        // Outside the table, the MIME database guesses from the extension alone; no match, or only
        // the default type, refuses the upload.
        const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
        if (!type.isValid() || type.isDefault())
            return withPath("need MIME type for file %@", path);
        upload.mimeType = type.name();
        upload.kind = kPlainFileKind;
    }
    // Directories and unreadable files are refused before anything is sent.
    if (QFileInfo(path).isDir() || !QFile(path).open(QIODevice::ReadOnly))
        return withPath("cannot read file %@", path);
    const bool started = docsService()->upload(
        upload, this,
        [this](qint64 sent, qint64 total) {
            // Progress stays 0.01 below the fraction sent, so it reaches 1.0 only when the upload
            // is confirmed; 500 of 1000 bytes gives 0.49, and a zero total gives -0.01.
            m_percentComplete = float((total > 0 ? double(sent) / double(total) : 0.0) - 0.01);
            tellDelegate(this);
        },
        [this](const std::optional<AtomEntry>&, const Error& error) {
            if (error.isNull())
                finishOperation(1.0f, QStringLiteral("Upload Complete."));
            else
                finishOperation(0, error.description);
        });
    // A service that does not start the upload is reported the same way as an unreadable file.
    if (!started)
        return withPath("cannot read file %@", path);
    // The busy flag is set only after the service has accepted the upload.
    m_uploadInProgress = true;
    m_percentComplete = -0.01f; // nothing delivered yet
    tellDelegate(this);
    return {};
}
