#include "sharing/MyHTTPConnection.h"

#include <cerrno>
#include <cstdio>

#include <QFileInfo>
#include <QLoggingCategory>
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

QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// A link target: percent-encoded for the URL, then escaped for the attribute.
QString linkTo(const QString& name)
{
    return escaped(QString::fromLatin1(QUrl::toPercentEncoding(name, "/")));
}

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

void postNewFileUploaded()
{
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("NewFileUploaded"));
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

bool MyHTTPConnection::isFromThisPage() const
{
    QByteArray source = request().header("origin");
    if (source.isNull())
        source = request().header("referer");
    if (source.isNull())
        return true;
    const QUrl from(QString::fromLatin1(source));
    const QUrl self(QStringLiteral("http://") + QString::fromLatin1(request().header("host")));
    if (!from.isValid() || from.host().isEmpty() || !self.isValid() || self.host().isEmpty())
        return false;
    const int defaultPort = from.scheme() == QLatin1String("https") ? 443 : 80;
    return from.host().compare(self.host(), Qt::CaseInsensitive) == 0
        && from.port(defaultPort) == self.port(80);
}

bool MyHTTPConnection::admitsBody(const QString& path, qint64 length)
{
    discardUpload();
    m_bodyKind = BodyKind::None;
    m_changedFolder = false;
    m_formBody.clear();
    m_formTooLarge = false;

    // The folder the posting page shows: a "!DEL!" page shows its parent.
    QString linkFolder;
    QString name;
    m_uploadFolder
        = folderForRequestPath(isDeletionPath(path, &linkFolder, &name) ? linkFolder : path, nullptr);

    const QByteArray contentType = request().header("content-type");
    const QByteArray boundary = MultipartReader::boundaryFromContentType(contentType);
    if (!boundary.isEmpty()) {
        if (!isFromThisPage()) {
            qCWarning(lcSharing) << "refusing an upload posted from another site by"
                                 << peerAddress().toString();
            return false;
        }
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
            if (!isFromThisPage()) {
                qCWarning(lcSharing) << "refusing a deletion linked from another site";
                return std::make_unique<HTTPDataResponse>(
                    "<html><body><h1>403 Forbidden</h1></body></html>", "text/html; charset=utf-8", 403);
            }
            deleteItem(folder, encodedName);
            postNewFileUploaded();
        }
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
    const QString page = createBrowseableIndex(folder);
    postNewFileUploaded();
    return pageResponse(page);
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
    QString page;
    page += QStringLiteral("<html><head>");
    page += QStringLiteral("<title>Files on iPhone</title>");
    page += QStringLiteral(
        "<style>html {background-color:#CCCCCC} body { background-color:#FFFFFF; "
        "font-family:Tahoma,Arial,Helvetica,sans-serif; font-size:18x; margin-left:15%; margin-right:15%;  "
        "border:3px groove #CCCCCC; padding:15px; } </style>");
    page += QStringLiteral("</head><body>");
    page += QStringLiteral("<table>");
    page += QStringLiteral("<tr><td><h1>Files on iPhone: %1</h1></td></tr>")
                .arg(escaped(QSysInfo::machineHostName()));
    page += QStringLiteral(
        "<tr><td>The following files are hosted live from the iPhone's Docs folder.</td></tr>");
    page += QStringLiteral("<tr><td  colspan=3><hr></td></tr>");
    page
        += QStringLiteral("<tr><td>Current Directory:<b> Home%1</b></td></tr>").arg(escaped(m_currentFolder));
    page += QStringLiteral("<tr><td  colspan=3><hr></td></tr>");
    page += QStringLiteral("<tr><td colspan=\"2\"> File Name\t</td><td align=right>\tFile Size</td></tr>");

    if (m_currentFolder != QLatin1String("/")) {
        QString parent = m_currentFolder;
        parent.chop(1);
        parent = parent.left(parent.lastIndexOf(QLatin1Char('/')) + 1);
        page += QStringLiteral("<tr><td><a href=\"%1\">..</a><br/></td></tr>").arg(linkTo(parent));
    }

    const QStringList names = FileManager::contentsOfDirectory(folderPath);
    for (const QString& name : names) {
        if (Directory::isFileHidden(name))
            continue;
        const QFileInfo info(Paths::join(folderPath, name));
        if (info.isDir() && !info.isSymLink()) {
            const QString link = linkTo(name + QLatin1Char('/'));
            page += QStringLiteral("<tr><td><a href=\"%1\">%2</a></td><td>[<a href=\"!DEL!%1\">X</a>] </td>"
                                   "<td align=right> </td> </tr>")
                        .arg(link, escaped(name + QLatin1Char('/')));
        } else {
            const QString size = QString::asprintf("%8.1f", double(float(info.size()) / 1024.0f));
            page += QStringLiteral("<tr><td><a href=\"%1\">%2</a></td><td>[<a href=\"!DEL!%1\">X</a>] </td>"
                                   "<td align=right> %3 Kb</td> </tr>")
                        .arg(linkTo(name), escaped(name), size);
        }
    }

    page += QStringLiteral("<tr><td colspan=3><hr></td></tr>");
    page += QStringLiteral(
        "<tr><form action=\"\" method=\"post\" enctype=\"multipart/form-data\" name=\"form1\" "
        "id=\"form1\"></tr>");
    page += QStringLiteral("<tr><td><label>Select a file to upload: ");
    page += QStringLiteral("<input type=\"file\" name=\"file\" id=\"file\" />");
    page += QStringLiteral("</label>");
    page += QStringLiteral("<label>");
    page += QStringLiteral("<input type=\"submit\" name=\"button\" id=\"button\" value=\"Submit\" />");
    page += QStringLiteral("</label></td></tr>");
    page += QStringLiteral("</form>");
    page += QStringLiteral("<tr><td colspan=4><hr></td></tr>");
    page += QStringLiteral("<tr><form action=\"\" method=\"post\" name=\"form2\" id=\"form2\">");
    page += QStringLiteral("<td>");
    page += QStringLiteral(" &nbsp; &nbsp; &nbsp;Enter folder name: <input type=\"text\" name=\"foldername\" "
                           "id=\"foldername\" />");
    page += QStringLiteral("<input type=\"submit\" name=\"button\" id=\"button\" value=\"Create Folder\" />"
                           "</td></form></tr>");
    page += QStringLiteral("</table></body></html>");
    return page;
}
