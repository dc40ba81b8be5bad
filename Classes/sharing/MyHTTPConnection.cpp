#include "sharing/MyHTTPConnection.h"

#include <cerrno>
#include <cstdio>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <QFile>
#include <QLoggingCategory>
#include <QSysInfo>
#include <QUrl>

#include "core/CompanionFiles.h"
#include "core/Directory.h"
#include "document/Document.h"
#include "foundation/FileManager.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "net/HTTPDataResponse.h"
#include "net/HTTPFileResponse.h"
#include "net/HTTPServer.h"
#include "net/MultipartReader.h"
#include "sharing/WifiPageRequest.h"
#include "sharing/WifiPageUpload.h"

using platform::FileManager;
using platform::HTTPDataResponse;
using platform::HTTPResponse;
using platform::MultipartReader;
namespace Paths = platform::Paths;

namespace {

constexpr qsizetype kMaxFormBody = 64 * 1024;
// A page token is 32 hexadecimal digits; more is no token.
constexpr qsizetype kMaxTokenField = 64;

std::unique_ptr<HTTPResponse> pageResponse(const QString& page, int status = 200)
{
    return std::make_unique<HTTPDataResponse>(page.toUtf8(), "text/html; charset=utf-8", status);
}

std::unique_ptr<HTTPResponse> refusal(int status)
{
    const QByteArray text = status == 421 ? "421 Misdirected Request"
        : status == 400                   ? "400 Bad Request"
                                          : "403 Forbidden";
    return std::make_unique<HTTPDataResponse>(
        "<html><body><h1>" + text + "</h1></body></html>", "text/html; charset=utf-8", status);
}

// The application's own companions of documents (thumbnails, formatting,
// plain-text copies) are left out of listings, and no request reaches them
// by name either: a deleted document's text must not stay fetchable.
bool isServedName(const QString& name)
{
    return !Document::isCompanionName(name);
}

// The page the browser shows in place of the listing when a file (or a
// folder, from the folder form) was not stored.
std::unique_ptr<HTTPResponse> uploadFailure(int status, bool folder)
{
    const QByteArray text = status == 403 ? "Nothing was changed: the page was not one this server gave out, "
                                            "or too old. Reload it and try again."
        : folder                          ? "The folder was not made: its name cannot be used here."
        : status == 400 ? "The file was not stored: its name cannot be used here (too long, or a name of "
                          "the system's own, or the name of a folder, or one with control characters)."
                        : "The file was not stored: it could not be written here.";
    return std::make_unique<HTTPDataResponse>("<html><body><h1>"
            + QByteArray(status == 403 ? "Not changed" : "Upload failed") + "</h1><p>" + text
            + "</p><p><a href=\"\">Back to the folder</a></p></body></html>",
        "text/html; charset=utf-8", status);
}

void postNewFileUploaded()
{
    platform::NotificationCenter::defaultCenter().post(MyHTTPConnection::newFileUploadedNotification());
}

void appendHtmlEscaped(QByteArray& page, QByteArrayView text)
{
    // Runs of plain bytes are appended whole: listings append a lot of names.
    qsizetype plain = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char* entity = nullptr;
        switch (text[i]) {
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '&':
            entity = "&amp;";
            break;
        case '"':
            entity = "&quot;";
            break;
        case '\x7f':
            entity = "\xEF\xBF\xBD"; // U+FFFD
            break;
        default:
            // A control character could end a line of the page's text, or
            // be read as one by whoever copies it: shown as U+FFFD.
            if (static_cast<unsigned char>(text[i]) < 0x20)
                entity = "\xEF\xBF\xBD";
            else
                continue;
        }
        page.append(text.data() + plain, i - plain);
        page.append(entity);
        plain = i + 1;
    }
    page.append(text.data() + plain, text.size() - plain);
}

// A link target: percent-encoded for the URL (the HTML-special characters
// with it, so the attribute needs no escaping).
void appendLink(QByteArray& page, QByteArrayView name)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const qsizetype start = page.size();
    page.resize(start + 3 * name.size());
    char* out = page.data() + start;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '.'
            || u == '_' || u == '~' || u == '/') {
            *out++ = c;
        } else {
            *out++ = '%';
            *out++ = kHex[u >> 4];
            *out++ = kHex[u & 15];
        }
    }
    page.truncate(out - page.constData());
}

} // namespace

MyHTTPConnection::MyHTTPConnection(qintptr socket, platform::HTTPServer* server)
    : HTTPConnection(socket, server)
    , m_currentFolder(QStringLiteral("/"))
{
}

MyHTTPConnection::~MyHTTPConnection()
{
    discardUpload();
}

QString MyHTTPConnection::newFileUploadedNotification()
{
    return QStringLiteral("NewFileUploaded");
}

QString MyHTTPConnection::missingFolderPage()
{
    return QStringLiteral("<html><head><title>Error in Filepath</title></head><body>"
                          "<h1>Parent Directory Not Found</h1></body></html>");
}

QString MyHTTPConnection::unreadableFolderPage()
{
    return QStringLiteral("<html><head><title>Error in Filepath</title></head><body>"
                          "<h1>Directory Could Not Be Read</h1></body></html>");
}

bool MyHTTPConnection::supportsMethod(const QByteArray& method, const QString& path) const
{
    return method == "POST" || HTTPConnection::supportsMethod(method, path);
}

bool MyHTTPConnection::isAddressedToThisServer() const
{
    const platform::HTTPServer* own = server();
    return own && WifiPageRequest::namesThisServer(requestHost(), own->listeningPort());
}

bool MyHTTPConnection::isFromThisPage() const
{
    const QByteArray origin = request().header("origin");
    const QByteArray referer = request().header("referer");
    QString host;
    int port = 0;
    if (!WifiPageRequest::splitHost(requestHost(), &host, &port))
        return false;
    for (const QByteArray& source : {origin, referer}) {
        if (source.isNull())
            continue;
        const QUrl from(QString::fromLatin1(source));
        if (!from.isValid() || from.scheme() != QLatin1String("http")
            || from.host().compare(host, Qt::CaseInsensitive) != 0 || from.port(80) != port)
            return false;
    }
    return true;
}

bool MyHTTPConnection::admitsBody(const QString& path, qint64 length)
{
    discardUpload();
    m_bodyKind = BodyKind::None;
    m_changedFolder = false;
    m_uploadError = 0;
    m_folderRefused = false;
    m_formBody.clear();
    m_formTooLarge = false;
    m_tokenField.clear();
    m_readingToken = false;
    m_tokenValid = false;
    if (!isAddressedToThisServer()) {
        qCWarning(lcSharing) << "refusing a post addressed to another host by" << peerAddress().toString();
        return false;
    }
    m_uploadFolder = WifiPageRequest::folderForRequestPath(documentRoot(), path, nullptr);
    if (!isFromThisPage()) {
        qCWarning(lcSharing) << "refusing a form posted from another site by" << peerAddress().toString();
        return false;
    }
    const QByteArray contentType = request().header("content-type");
    const QByteArray boundary = MultipartReader::boundaryFromContentType(contentType);
    if (!boundary.isEmpty()) {
        // What cannot fit on the disk is refused before a byte of it is read.
        if (!m_uploadFolder.isEmpty()) {
            struct statvfs disk = {};
            const qint64 free = ::statvfs(QFile::encodeName(m_uploadFolder).constData(), &disk) == 0
                ? qint64(disk.f_bavail) * qint64(disk.f_frsize)
                : -1;
            if (free >= 0 && length > free) {
                qCWarning(lcSharing) << "refusing an upload of" << length << "bytes with" << free << "free";
                setRefusalStatus(507);
                return false;
            }
        }
        m_bodyKind = BodyKind::Upload;
        if (!m_uploadFolder.isEmpty())
            m_upload = std::make_unique<WifiPageUpload>(documentRoot(), m_uploadFolder);
        MultipartReader::Handler handler;
        handler.partBegin = [this](const MultipartReader::Part& part) {
            m_readingToken = part.name == "token" && !part.fileName;
            // An empty name is the form sent without a file chosen.
            if (part.name == "file" && part.fileName && !part.fileName->isEmpty())
                beginUploadPart(WifiPageRequest::uploadFileName(*part.fileName));
        };
        handler.partData = [this](const char* data, qsizetype size) {
            if (m_readingToken) {
                if (m_tokenField.size() + size <= kMaxTokenField)
                    m_tokenField.append(data, size);
                return;
            }
            if (!m_upload)
                return;
            m_upload->append(data, size, m_bodyChunk);
            if (m_upload->mustWait(this, [this] { resumeBody(); }))
                pauseBody();
        };
        handler.partEnd = [this] {
            if (std::exchange(m_readingToken, false))
                m_tokenValid = WifiPageRequest::isPageToken(m_tokenField);
            else if (m_upload)
                m_upload->endFile();
        };
        m_multipart = std::make_unique<MultipartReader>(boundary, std::move(handler));
    } else if (contentType.split(';').first().trimmed().toLower() == "application/x-www-form-urlencoded") {
        m_bodyKind = BodyKind::Form;
    }
    return true;
}

void MyHTTPConnection::processBodyData(const QByteArray& chunk)
{
    switch (m_bodyKind) {
    case BodyKind::Upload:
        // The reader hands on data from within the chunk, which the upload
        // may keep rather than copy.
        m_bodyChunk = &chunk;
        if (m_multipart && !m_multipart->feed(chunk)) {
            qCWarning(lcSharing) << "malformed upload body from" << peerAddress().toString();
            discardUpload();
        }
        m_bodyChunk = nullptr;
        break;
    case BodyKind::Form:
        if (m_formBody.size() + chunk.size() > kMaxFormBody)
            m_formTooLarge = true;
        else
            m_formBody += chunk;
        break;
    case BodyKind::None:
        break;
    }
}

void MyHTTPConnection::beginUploadPart(const QString& fileName)
{
    if (!m_upload)
        return; // the answer is the page of the missing folder
    // The page's form sends its token before the file.
    if (!m_tokenValid) {
        qCWarning(lcSharing) << "refusing an upload without the token of a page served";
        m_uploadError = 403;
        return;
    }
    if (fileName.isEmpty() || !isServedName(fileName)) {
        qCWarning(lcSharing) << "refusing an upload whose name cannot be used here";
        if (m_uploadError == 0)
            m_uploadError = 400;
        return;
    }
    // Written under a hidden temporary name and renamed when complete, so an
    // aborted upload never leaves a partial file or spoils an existing one.
    m_upload->beginFile(fileName);
}

void MyHTTPConnection::discardUpload()
{
    // A file whose closing delimiter did not arrive is dropped.
    m_multipart.reset();
    m_upload.reset();
}

void MyHTTPConnection::applyForm(const QString& folder)
{
    if (m_formTooLarge || folder.isEmpty())
        return;
    if (!WifiPageRequest::isPageToken(WifiPageRequest::formField(m_formBody, "token").toLatin1())) {
        qCWarning(lcSharing) << "refusing a form without the token of a page served";
        m_uploadError = 403;
        return;
    }
    const QString deleted = WifiPageRequest::formField(m_formBody, "delete");
    if (!deleted.isNull())
        deleteItem(folder, deleted);
    else
        createFolderFromForm(folder);
}

void MyHTTPConnection::createFolderFromForm(const QString& folder)
{
    bool refused = false;
    const QString name = WifiPageRequest::folderFormName(m_formBody, &refused);
    if (name.isEmpty()) {
        if (refused) {
            qCWarning(lcSharing) << "refusing a folder whose name cannot be used here";
            m_uploadError = 400;
            m_folderRefused = true;
        }
        return;
    }
    platform::Error error;
    if (FileManager::createDirectory(Paths::join(folder, name), false, &error))
        m_changedFolder = true;
    else
        qCWarning(lcSharing) << "cannot create the folder" << name << error.description;
}

void MyHTTPConnection::deleteItem(const QString& folder, const QString& encodedName)
{
    const QString item = WifiPageRequest::deletionTarget(folder, encodedName);
    if (item.isEmpty() || !isServedName(Paths::lastComponent(item)))
        return;
    const QString name = Paths::lastComponent(item);
    // The item itself is removed, a symlink unlinked rather than followed.
    platform::Error error;
    if (FileManager::removeItem(item, &error)) {
        CompanionFiles::removeAlong(item);
        qCInfo(lcSharing) << "deleted" << name << "for" << peerAddress().toString();
    } else
        qCWarning(lcSharing) << "cannot delete" << name << error.description;
}

std::unique_ptr<HTTPResponse> MyHTTPConnection::postResponse(const QString& path)
{
    m_bodyKind = BodyKind::None;
    m_formBody.clear();
    if (m_changedFolder)
        postNewFileUploaded();
    if (const int status = std::exchange(m_uploadError, 0))
        return uploadFailure(status, std::exchange(m_folderRefused, false));
    return httpResponse("GET", path);
}

std::unique_ptr<HTTPResponse> MyHTTPConnection::httpResponse(const QByteArray& method, const QString& path)
{
    // A page of another site whose name resolves here (DNS rebinding) names
    // that site as host: it gets nothing of this one.
    if (!isAddressedToThisServer()) {
        qCWarning(lcSharing) << "refusing a request addressed to another host by" << peerAddress().toString();
        // HTTP/1.1 requires a Host: a request without one is malformed.
        return refusal(requestHost().isNull() ? 400 : 421);
    }
    if (method == "POST") {
        if (m_bodyKind == BodyKind::Form)
            applyForm(m_uploadFolder);
        m_multipart.reset();
        if (m_upload) {
            // The answer waits for the files' work, done off this thread.
            m_upload->dropFile(); // one without its closing delimiter
            deferResponse();
            m_upload->finish(this, [this, path](WifiPageUpload::Outcome outcome) {
                m_upload.reset();
                if (outcome.status != 0 && (m_uploadError == 0 || outcome.status == 500))
                    m_uploadError = outcome.status;
                m_changedFolder = m_changedFolder || outcome.changedFolder;
                respondLater(postResponse(path));
            });
            return nullptr;
        }
        return postResponse(path);
    }

    // Most requests name a file reached through folders only: opened from
    // the root's open folder. Anything else goes by its confined path.
    QString name;
    if (auto response = openFileInRoot(path, &name); response && isServedName(name))
        return response;
    const QString filePath = filePathForURI(path);
    // A path that names no regular file makes no valid file response.
    if (!filePath.isEmpty() && isServedName(Paths::lastComponent(filePath))) {
        auto response = std::make_unique<platform::HTTPFileResponse>(filePath);
        if (response->isValid())
            return response;
    }

    QString shown;
    const QString folder = WifiPageRequest::folderForRequestPath(documentRoot(), path, &shown);
    if (!folder.isEmpty() && !path.endsWith(QLatin1Char('/'))) {
        // Relative links on the page need the folder's address to end in "/".
        // The location is always a path here: leading slashes collapse to one
        // ("//host/" would name another server), and a backslash, which
        // browsers read as a slash, goes encoded.
        QByteArray location = path.toLatin1();
        qsizetype start = 0;
        while (start < location.size() && (location.at(start) == '/' || location.at(start) == '\\'))
            ++start;
        location = '/' + location.mid(start).replace("\\", "%5C") + '/';
        auto redirect = std::make_unique<HTTPDataResponse>(QByteArray(), QByteArray(), 301);
        redirect->addHeader("Location", location);
        return redirect;
    }
    return folderResponse(folder, shown);
}

std::unique_ptr<HTTPResponse> MyHTTPConnection::folderResponse(
    const QString& folder, const QString& shownPath)
{
    m_directoryFound = false;
    if (!folder.isEmpty()) {
        isBrowseable(folder);
        m_currentFolder = shownPath;
    }
    // A download tool must not save the error page as the file it asked for.
    if (!m_directoryFound)
        return pageResponse(createNonBrowseableIndex(folder), 404);
    std::optional<QByteArray> page = listingPage(folder);
    if (!page)
        return pageResponse(unreadableFolderPage(), 500);
    postNewFileUploaded();
    return std::make_unique<HTTPDataResponse>(std::move(*page), "text/html; charset=utf-8");
}

bool MyHTTPConnection::isBrowseable(const QString& folderPath)
{
    m_directoryFound = FileManager::fileExists(folderPath);
    return true;
}

QString MyHTTPConnection::createNonBrowseableIndex(const QString&)
{
    return missingFolderPage();
}

QString MyHTTPConnection::createBrowseableIndex(const QString& folderPath)
{
    return QString::fromUtf8(listingPage(folderPath).value_or(QByteArray()));
}

std::optional<QByteArray> MyHTTPConnection::listingPage(const QString& folderPath) const
{
    QByteArray page;
    page.reserve(256 * 1024);
    page += "<html><head>"
            "<title>Files on iPhone</title>"
            "<style>html {background-color:#CCCCCC} body { background-color:#FFFFFF; "
            "font-family:Tahoma,Arial,Helvetica,sans-serif; font-size:18x; margin-left:15%; "
            "margin-right:15%;  "
            "border:3px groove #CCCCCC; padding:15px; } "
            "button.x { border:none; background:none; padding:0; font:inherit; color:#0000EE; "
            "text-decoration:underline; cursor:pointer; } </style>"
            "</head><body>";
    // Every change is a post of the page's token: following links changes nothing.
    const QByteArray token = WifiPageRequest::issuePageToken();
    page += "<form action=\"\" method=\"post\" id=\"delete\">"
            "<input type=\"hidden\" name=\"token\" value=\"";
    page += token;
    page += "\" /></form>"
            "<table>"
            "<tr><td><h1>Files on iPhone: ";
    appendHtmlEscaped(page, QSysInfo::machineHostName().toUtf8());
    page += "</h1></td></tr>"
            "<tr><td>The following files are hosted live from the iPhone's Docs folder.</td></tr>"
            "<tr><td  colspan=3><hr></td></tr>"
            "<tr><td>Current Directory:<b> Home";
    appendHtmlEscaped(page, m_currentFolder.toUtf8());
    page += "</b></td></tr>"
            "<tr><td  colspan=3><hr></td></tr>"
            "<tr><td colspan=\"2\"> File Name\t</td><td align=right>\tFile Size</td></tr>";

    if (m_currentFolder != QLatin1String("/")) {
        QString parent = m_currentFolder;
        parent.chop(1);
        parent = parent.left(parent.lastIndexOf(QLatin1Char('/')) + 1);
        page += "<tr><td><a href=\"";
        appendLink(page, parent.toUtf8());
        page += "\">..</a><br/></td></tr>";
    }

    // One pass over the folder, each item by its own attributes: a symlink is
    // a file row of the link's size, whatever it points at.
    DIR* dir = ::opendir(QFile::encodeName(folderPath).constData());
    if (!dir) {
        qCWarning(lcSharing) << "cannot list" << folderPath << qt_error_string(errno);
        return std::nullopt;
    }
    {
        const int fd = ::dirfd(dir);
        for (;;) {
            // A read that fails part way must not pass for the folder's end.
            errno = 0;
            const dirent* entry = ::readdir(dir);
            if (!entry) {
                const int reason = errno;
                if (reason == 0)
                    break;
                ::closedir(dir);
                qCWarning(lcSharing) << "cannot list" << folderPath << qt_error_string(reason);
                return std::nullopt;
            }
            const QByteArrayView name(entry->d_name);
            if (name == "." || name == ".." || Directory::isEncodedFileHidden(name))
                continue;
            struct stat st;
            if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            const bool isFolder = S_ISDIR(st.st_mode);
            page += "<tr><td><a href=\"";
            appendLink(page, name);
            if (isFolder)
                page += '/';
            page += "\">";
            appendHtmlEscaped(page, name);
            if (isFolder)
                page += '/';
            page += "</a></td><td>[<button form=\"delete\" class=\"x\" name=\"delete\" value=\"";
            appendLink(page, name);
            if (isFolder) {
                page += "\">X</button>] </td><td align=right> </td> </tr>";
            } else {
                char size[64];
                const int length
                    = std::snprintf(size, sizeof size, "%8.1f", double(float(st.st_size) / 1024.0f));
                page += "\">X</button>] </td><td align=right> ";
                page.append(size, length);
                page += " Kb</td> </tr>";
            }
        }
        ::closedir(dir);
    }

    page += "<tr><td colspan=3><hr></td></tr>"
            "<tr><form action=\"\" method=\"post\" enctype=\"multipart/form-data\" name=\"form1\" "
            "id=\"form1\"></tr>"
            "<tr><td><input type=\"hidden\" name=\"token\" value=\"";
    page += token;
    page += "\" form=\"form1\" /><label>Select a file to upload: "
            "<input type=\"file\" name=\"file\" id=\"file\" />"
            "</label>"
            "<label>"
            "<input type=\"submit\" name=\"button\" id=\"button\" value=\"Submit\" />"
            "</label></td></tr>"
            "</form>"
            "<tr><td colspan=4><hr></td></tr>"
            "<tr><form action=\"\" method=\"post\" name=\"form2\" id=\"form2\">"
            "<td><input type=\"hidden\" name=\"token\" value=\"";
    page += token;
    page += "\" form=\"form2\" />"
            " &nbsp; &nbsp; &nbsp;Enter folder name: <input type=\"text\" name=\"foldername\" "
            "id=\"foldername\" />"
            "<input type=\"submit\" name=\"button\" id=\"button\" value=\"Create Folder\" />"
            "</td></form></tr>"
            "</table></body></html>";
    return page;
}
