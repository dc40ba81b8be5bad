#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QString>

#include "net/HTTPConnection.h"

class WifiPageUpload;

namespace platform {
class MultipartReader;
}

// The Wi-Fi web page: lists the shared folder, sends files as downloads,
// takes uploads ("file"), new folders ("foldername") and deletions
// ("delete") from the page's forms. Nothing changes but through a post that
// carries the token of a page served (a crawler following links, or a page of
// another site, changes nothing). Every path from a request is confined to
// the server's document root.
class MyHTTPConnection : public platform::HTTPConnection
{
    Q_OBJECT

public:
    MyHTTPConnection(qintptr socket, platform::HTTPServer* server);
    ~MyHTTPConnection() override;

    // Posted in the default centre when the page has changed a folder, and
    // when it shows one.
    static QString newFileUploadedNotification(); // "NewFileUploaded"

    // The page of a folder that cannot be shown.
    static QString missingFolderPage();
    // The page of a folder that could not be read completely.
    static QString unreadableFolderPage();

protected:
    bool supportsMethod(const QByteArray& method, const QString& path) const override;
    bool admitsBody(const QString& path, qint64 length) override;
    void processBodyData(const QByteArray& chunk) override;
    std::unique_ptr<platform::HTTPResponse> httpResponse(
        const QByteArray& method, const QString& path) override;
    bool isBrowseable(const QString& folderPath) override;
    QString createBrowseableIndex(const QString& folderPath) override;
    QString createNonBrowseableIndex(const QString& folderPath) override;

private:
    enum class BodyKind { None, Upload, Form };

    std::unique_ptr<platform::HTTPResponse> folderResponse(const QString& folder, const QString& shownPath);
    // The answer to a post once its work is done.
    std::unique_ptr<platform::HTTPResponse> postResponse(const QString& path);
    // Whether the request names this server, by one of the machine's names or
    // addresses and the listening port, as its host.
    bool isAddressedToThisServer() const;
    // Whether the Origin and Referer the request gives, if any, name this
    // server's pages.
    bool isFromThisPage() const;
    // nullopt when the folder cannot be read to its end.
    std::optional<QByteArray> listingPage(const QString& folderPath) const;
    void deleteItem(const QString& folder, const QString& encodedName);
    void createFolderFromForm(const QString& folder);
    void applyForm(const QString& folder);
    void beginUploadPart(const QString& fileName);
    void discardUpload();

    bool m_directoryFound = false;
    QString m_currentFolder; // the decoded request path of the folder shown, "/" for the root

    BodyKind m_bodyKind = BodyKind::None;
    QString m_uploadFolder;
    std::unique_ptr<platform::MultipartReader> m_multipart;
    std::unique_ptr<WifiPageUpload> m_upload;
    const QByteArray* m_bodyChunk = nullptr; // the body's piece being read
    // The multipart body's token field, while it is read, and whether it
    // named a page served.
    QByteArray m_tokenField;
    bool m_readingToken = false;
    bool m_tokenValid = false;
    // The status the post is refused with, answered instead of the listing
    // (400: a name that cannot be used, 403: no token of a page served,
    // 500: this side).
    int m_uploadError = 0;
    bool m_folderRefused = false; // the error is the folder form's
    bool m_changedFolder = false;
    QByteArray m_formBody;
    bool m_formTooLarge = false;
};
