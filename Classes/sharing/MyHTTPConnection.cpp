#include "sharing/MyHTTPConnection.h"

#include <cerrno>
#include <cstdio>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QFileInfo>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QNetworkInterface>
#include <QSysInfo>
#include <QTemporaryFile>
#include <QUrl>

#include "core/Directory.h"
#include "foundation/FileManager.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "net/HTTPDataResponse.h"
#include "net/HTTPFileResponse.h"
#include "net/HTTPServer.h"
#include "net/MultipartReader.h"

using platform::FileManager;
using platform::HTTPDataResponse;
using platform::HTTPResponse;
using platform::MultipartReader;
namespace Paths = platform::Paths;

namespace {

const QString kDeleteMarker = QStringLiteral("!DEL!");
constexpr qsizetype kMaxFormBody = 64 * 1024;

QString percentDecoded(const QString& text)
{
    return QUrl::fromPercentEncoding(text.toLatin1());
}

// What a form field's file name leaves for the disk: its last component after
// "/" or "\", with the few characters browsers percent-encode restored.
QString uploadFileName(const QByteArray& raw)
{
    QByteArray name = raw;
    const qsizetype separator = std::max(name.lastIndexOf('/'), name.lastIndexOf('\\'));
    if (separator >= 0)
        name = name.mid(separator + 1);
    name.replace("%22", "\"").replace("%0D", "\r").replace("%0A", "\n");
    const QString text = QString::fromUtf8(name);
    return Paths::isSafeChildName(text) ? text : QString();
}

// Whether a request path is a "!DEL!" link: the marker starts its last
// component (a folder's link ends in "/"). Gives the path of the folder the
// link is in and the still encoded name after the marker.
bool isDeletionPath(const QString& path, QString* folderPath, QString* encodedName)
{
    const QString trimmed = path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path;
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    const QString lastComponent = trimmed.mid(slash + 1);
    if (!lastComponent.startsWith(kDeleteMarker))
        return false;
    *folderPath = trimmed.left(slash + 1);
    *encodedName = lastComponent.mid(kDeleteMarker.size());
    return true;
}

std::unique_ptr<HTTPResponse> pageResponse(const QString& page)
{
    return std::make_unique<HTTPDataResponse>(page.toUtf8(), "text/html; charset=utf-8");
}

std::unique_ptr<HTTPResponse> refusal(int status)
{
    const QByteArray text = status == 421 ? "421 Misdirected Request"
        : status == 400                   ? "400 Bad Request"
                                          : "403 Forbidden";
    return std::make_unique<HTTPDataResponse>(
        "<html><body><h1>" + text + "</h1></body></html>", "text/html; charset=utf-8", status);
}

void postNewFileUploaded()
{
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("NewFileUploaded"));
}

// A Host header split into its lower-cased name (an IPv6 literal without its
// brackets) and its port (80 when none is given); false when it is malformed.
bool splitHost(const QByteArray& header, QString* name, int* port)
{
    QByteArray host = header.trimmed().toLower();
    QByteArray portText;
    if (host.startsWith('[')) {
        const qsizetype close = host.indexOf(']');
        if (close < 0)
            return false;
        portText = host.mid(close + 1);
        host = host.mid(1, close - 1);
        if (!portText.isEmpty() && !portText.startsWith(':'))
            return false;
        portText = portText.mid(1);
    } else if (const qsizetype colon = host.indexOf(':'); colon >= 0) {
        portText = host.mid(colon + 1);
        host.truncate(colon);
    }
    if (host.endsWith('.'))
        host.chop(1);
    bool ok = true;
    *port = portText.isEmpty() ? 80 : portText.toInt(&ok);
    *name = QString::fromLatin1(host);
    return ok && !host.isEmpty();
}

// Whether a host name is this machine: "localhost", its host name, its
// Bonjour name, or an address of one of its interfaces.
bool isThisMachine(const QString& name)
{
    if (name == QLatin1String("localhost"))
        return true;
    const QString machine = QSysInfo::machineHostName().toLower();
    if (!machine.isEmpty() && (name == machine || name == machine + QLatin1String(".local")))
        return true;
    const QHostAddress address(name);
    if (address.isNull())
        return false;
    if (address.isLoopback())
        return true;
    const QList<QHostAddress> own = QNetworkInterface::allAddresses();
    return std::any_of(own.begin(), own.end(),
        [&address](const QHostAddress& a) { return a.isEqual(address, QHostAddress::TolerantConversion); });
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
        default:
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

MyHTTPConnection::MyHTTPConnection(QTcpSocket* socket, platform::HTTPServer* server)
    : HTTPConnection(socket, server)
    , m_currentFolder(QStringLiteral("/"))
{
}

MyHTTPConnection::~MyHTTPConnection()
{
    discardUpload();
}

QString MyHTTPConnection::missingFolderPage()
{
    return QStringLiteral("<html><head><title>Error in Filepath</title></head><body>"
                          "<h1>Parent Directory Not Found</h1></body></html>");
}

bool MyHTTPConnection::supportsMethod(const QByteArray& method, const QString& path) const
{
    return method == "POST" || HTTPConnection::supportsMethod(method, path);
}

QString MyHTTPConnection::folderForRequestPath(const QString& path, QString* shownPath) const
{
    QString relative = path;
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    const std::optional<QString> folder = Paths::confine(documentRoot(), relative, true);
    if (!folder || !QFileInfo(*folder).isDir())
        return QString();
    if (shownPath) {
        QString shown = QLatin1Char('/') + percentDecoded(relative);
        if (!shown.endsWith(QLatin1Char('/')))
            shown += QLatin1Char('/');
        *shownPath = shown;
    }
    return *folder;
}

bool MyHTTPConnection::isAddressedToThisServer() const
{
    QString name;
    int port = 0;
    const platform::HTTPServer* own = server();
    return own && splitHost(request().header("host"), &name, &port) && port == own->listeningPort()
        && isThisMachine(name);
}

bool MyHTTPConnection::isFromThisPage(SourceRule rule) const
{
    const QByteArray origin = request().header("origin");
    const QByteArray referer = request().header("referer");
    if (rule == SourceRule::RefererRequired && referer.isNull())
        return false;
    QString host;
    int port = 0;
    if (!splitHost(request().header("host"), &host, &port))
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
    m_formBody.clear();
    m_formTooLarge = false;
    if (!isAddressedToThisServer()) {
        qCWarning(lcSharing) << "refusing a post addressed to another host by" << peerAddress().toString();
        return false;
    }

    // The folder the posting page shows: a "!DEL!" page shows its parent.
    QString linkFolder;
    QString name;
    m_uploadFolder
        = folderForRequestPath(isDeletionPath(path, &linkFolder, &name) ? linkFolder : path, nullptr);

    if (!isFromThisPage(SourceRule::CheckWhenGiven)) {
        qCWarning(lcSharing) << "refusing a form posted from another site by" << peerAddress().toString();
        return false;
    }
    const QByteArray contentType = request().header("content-type");
    const QByteArray boundary = MultipartReader::boundaryFromContentType(contentType);
    if (!boundary.isEmpty()) {
        m_bodyKind = BodyKind::Upload;
        MultipartReader::Handler handler;
        handler.partBegin = [this](const MultipartReader::Part& part) {
            if (part.name == "file" && part.fileName)
                beginUploadPart(uploadFileName(*part.fileName));
        };
        handler.partData = [this](const char* data, qsizetype size) {
            if (m_uploadFile && !m_uploadFailed && m_uploadFile->write(data, size) != size) {
                qCWarning(lcSharing) << "cannot write the upload:" << m_uploadFile->errorString();
                m_uploadFailed = true;
            }
        };
        handler.partEnd = [this] { endUploadPart(); };
        m_multipart = std::make_unique<MultipartReader>(boundary, std::move(handler));
    } else if (contentType.split(';').first().trimmed().toLower() == "application/x-www-form-urlencoded") {
        m_bodyKind = BodyKind::FolderForm;
    }
    Q_UNUSED(length)
    return true;
}

void MyHTTPConnection::processBodyData(const QByteArray& chunk)
{
    switch (m_bodyKind) {
    case BodyKind::Upload:
        if (m_multipart && !m_multipart->feed(chunk)) {
            qCWarning(lcSharing) << "malformed upload body from" << peerAddress().toString();
            discardUpload();
        }
        break;
    case BodyKind::FolderForm:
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
    m_uploadFile.reset();
    m_uploadFailed = false;
    m_uploadName = fileName;
    if (fileName.isEmpty() || m_uploadFolder.isEmpty())
        return;
    // Written under a hidden temporary name and renamed when complete, so an
    // aborted upload never leaves a partial file or spoils an existing one.
    auto file
        = std::make_unique<QTemporaryFile>(Paths::join(m_uploadFolder, QStringLiteral(".upload-XXXXXX")));
    if (!file->open()) {
        qCWarning(lcSharing) << "cannot make the upload file in" << m_uploadFolder << file->errorString();
        return;
    }
    m_uploadFile = std::move(file);
}

void MyHTTPConnection::endUploadPart()
{
    if (!m_uploadFile)
        return;
    std::unique_ptr<QTemporaryFile> file = std::move(m_uploadFile);
    const QString target = Paths::join(m_uploadFolder, m_uploadName);
    if (m_uploadFailed || !file->flush()) {
        qCWarning(lcSharing) << "upload of" << m_uploadName << "failed";
        return; // the temporary file goes with its object
    }
    file->setPermissions(
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    // rename() replaces a file of that name atomically (a symlink is replaced,
    // never followed) and refuses to replace a folder.
    const QByteArray from = QFile::encodeName(file->fileName());
    const QByteArray to = QFile::encodeName(target);
    file->close();
    if (std::rename(from.constData(), to.constData()) != 0) {
        qCWarning(lcSharing) << "cannot store the upload as" << target << qt_error_string(errno);
        return;
    }
    file->setAutoRemove(false);
    m_changedFolder = true;
    qCInfo(lcSharing) << "received" << m_uploadName << "from" << peerAddress().toString();
}

void MyHTTPConnection::discardUpload()
{
    m_uploadFile.reset();
    m_multipart.reset();
}

void MyHTTPConnection::createFolderFromForm(const QString& folder)
{
    if (m_formTooLarge || folder.isEmpty())
        return;
    const QByteArray first = m_formBody.split('&').first();
    const qsizetype equals = first.indexOf('=');
    if (equals < 0 || first.left(equals) != "foldername")
        return;
    QByteArray value = first.mid(equals + 1);
    value.replace('+', ' ');
    const QString name = QUrl::fromPercentEncoding(value);
    if (!Paths::isSafeChildName(name))
        return;
    platform::Error error;
    if (FileManager::createDirectory(Paths::join(folder, name), false, &error))
        m_changedFolder = true;
    else
        qCWarning(lcSharing) << "cannot create the folder" << name << error.description;
}

void MyHTTPConnection::deleteItem(const QString& folder, const QString& encodedName)
{
    const QString name = percentDecoded(encodedName);
    if (folder.isEmpty() || !Paths::isSafeChildName(name))
        return;
    // The item itself is removed, a symlink unlinked rather than followed.
    platform::Error error;
    if (FileManager::removeItem(Paths::join(folder, name), &error))
        qCInfo(lcSharing) << "deleted" << name << "for" << peerAddress().toString();
    else
        qCWarning(lcSharing) << "cannot delete" << name << error.description;
}

std::unique_ptr<HTTPResponse> MyHTTPConnection::httpResponse(const QByteArray& method, const QString& path)
{
    // A page of another site whose name resolves here (DNS rebinding) names
    // that site as Host: it gets nothing of this one.
    if (!isAddressedToThisServer()) {
        qCWarning(lcSharing) << "refusing a request addressed to another host by" << peerAddress().toString();
        // HTTP/1.1 requires a Host: a request without one is malformed.
        return refusal(request().header("host").isNull() ? 400 : 421);
    }
    if (method == "POST") {
        if (m_bodyKind == BodyKind::FolderForm)
            createFolderFromForm(m_uploadFolder);
        discardUpload(); // a part without its closing delimiter is dropped
        if (m_changedFolder)
            postNewFileUploaded();
        m_bodyKind = BodyKind::None;
        m_formBody.clear();
    }

    const QString filePath = filePathForURI(path);
    if (!filePath.isEmpty() && QFileInfo(filePath).isFile()) {
        auto response = std::make_unique<platform::HTTPFileResponse>(filePath);
        if (response->isValid())
            return response;
    }

    QString linkFolder;
    QString encodedName;
    if (isDeletionPath(path, &linkFolder, &encodedName)) {
        QString shown;
        const QString folder = folderForRequestPath(linkFolder, &shown);
        if (method == "GET") {
            // The page's own "X" links send it as Referer; a link or image
            // elsewhere either names its own page or sends none.
            if (!isFromThisPage(SourceRule::RefererRequired)) {
                qCWarning(lcSharing) << "refusing a deletion not linked from this page";
                return refusal(403);
            }
            deleteItem(folder, encodedName);
        }
        // The listing that answers tells of the change.
        return folderResponse(folder, shown);
    }

    QString shown;
    const QString folder = folderForRequestPath(path, &shown);
    if (!folder.isEmpty() && !path.endsWith(QLatin1Char('/'))) {
        // Relative links on the page need the folder's address to end in "/".
        auto redirect = std::make_unique<HTTPDataResponse>(QByteArray(), QByteArray(), 301);
        redirect->addHeader("Location", path.toLatin1() + '/');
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
    if (!m_directoryFound)
        return pageResponse(createNonBrowseableIndex(folder));
    QByteArray page = listingPage(folder);
    postNewFileUploaded();
    return std::make_unique<HTTPDataResponse>(std::move(page), "text/html; charset=utf-8");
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
    return QString::fromUtf8(listingPage(folderPath));
}

QByteArray MyHTTPConnection::listingPage(const QString& folderPath) const
{
    QByteArray page;
    page.reserve(256 * 1024);
    page += "<html><head>"
            "<title>Files on iPhone</title>"
            "<style>html {background-color:#CCCCCC} body { background-color:#FFFFFF; "
            "font-family:Tahoma,Arial,Helvetica,sans-serif; font-size:18x; margin-left:15%; "
            "margin-right:15%;  "
            "border:3px groove #CCCCCC; padding:15px; } </style>"
            "</head><body>"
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
    if (DIR* dir = ::opendir(QFile::encodeName(folderPath).constData())) {
        const int fd = ::dirfd(dir);
        while (const dirent* entry = ::readdir(dir)) {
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
            page += "</a></td><td>[<a href=\"!DEL!";
            appendLink(page, name);
            if (isFolder) {
                page += "/\">X</a>] </td><td align=right> </td> </tr>";
            } else {
                char size[64];
                const int length
                    = std::snprintf(size, sizeof size, "%8.1f", double(float(st.st_size) / 1024.0f));
                page += "\">X</a>] </td><td align=right> ";
                page.append(size, length);
                page += " Kb</td> </tr>";
            }
        }
        ::closedir(dir);
    }

    page += "<tr><td colspan=3><hr></td></tr>"
            "<tr><form action=\"\" method=\"post\" enctype=\"multipart/form-data\" name=\"form1\" "
            "id=\"form1\"></tr>"
            "<tr><td><label>Select a file to upload: "
            "<input type=\"file\" name=\"file\" id=\"file\" />"
            "</label>"
            "<label>"
            "<input type=\"submit\" name=\"button\" id=\"button\" value=\"Submit\" />"
            "</label></td></tr>"
            "</form>"
            "<tr><td colspan=4><hr></td></tr>"
            "<tr><form action=\"\" method=\"post\" name=\"form2\" id=\"form2\">"
            "<td>"
            " &nbsp; &nbsp; &nbsp;Enter folder name: <input type=\"text\" name=\"foldername\" "
            "id=\"foldername\" />"
            "<input type=\"submit\" name=\"button\" id=\"button\" value=\"Create Folder\" />"
            "</td></form></tr>"
            "</table></body></html>";
    return page;
}
