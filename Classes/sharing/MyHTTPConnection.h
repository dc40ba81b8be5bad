#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QString>

#include "net/HTTPConnection.h"

class QTemporaryFile;

namespace platform {
class MultipartReader;
}

// The Wi-Fi web page: lists the shared folder, sends files as downloads,
// takes uploads ("file") and new folders ("foldername") from the page's
// forms, and deletes items through "!DEL!" links. Every path from a request
// is confined to the server's document root.
class MyHTTPConnection : public platform::HTTPConnection
{
    Q_OBJECT

public:
    MyHTTPConnection(qintptr socket, platform::HTTPServer* server);
    ~MyHTTPConnection() override;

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
    enum class BodyKind { None, Upload, FolderForm };

    std::unique_ptr<platform::HTTPResponse> folderResponse(const QString& folder, const QString& shownPath);
    enum class SourceRule { CheckWhenGiven, RefererRequired };
    // Whether the request names this server, by one of the machine's names or
    // addresses and the listening port, as its Host.
    bool isAddressedToThisServer() const;
    // Whether the Origin and Referer the request gives name this server's
    // pages; with RefererRequired a request without a Referer is refused.
    bool isFromThisPage(SourceRule rule) const;
    // nullopt when the folder cannot be read to its end.
    std::optional<QByteArray> listingPage(const QString& folderPath) const;
    void deleteItem(const QString& folder, const QString& encodedName);
    void createFolderFromForm(const QString& folder);
    void beginUploadPart(const QString& fileName);
    void endUploadPart();
    void discardUpload();

    bool m_directoryFound = false;
    QString m_currentFolder; // the decoded request path of the folder shown, "/" for the root

    BodyKind m_bodyKind = BodyKind::None;
    QString m_uploadFolder;
    std::unique_ptr<platform::MultipartReader> m_multipart;
    std::unique_ptr<QTemporaryFile> m_uploadFile;
    QString m_uploadName;
    bool m_uploadFailed = false;
    // The status a file of this request could not be stored with (400: its
    // name, 500: this side), answered instead of the listing.
    int m_uploadError = 0;
    bool m_folderRefused = false; // the error is the folder form's
    bool m_changedFolder = false;
    QByteArray m_formBody;
    bool m_formTooLarge = false;
};
