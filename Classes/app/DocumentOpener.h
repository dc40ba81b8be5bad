#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QString>
#include <QUrl>

#include "core/DocumentKinds.h"
#include "foundation/Error.h"

namespace platform {
class ViewController;
}
class Document;
class DocumentOpenerHost;
class DocumentViewController;
class File;
class HeldKeys;

// Takes a tapped row of the folder browser to a screen: documents to the
// viewer or editor of their extension (made and opened on the document
// queue first), audio and video to the player by URL, zip archives to the
// "Unzip" sheet, folders to a new browser level, anything else to the
// preview; a row's detail button to the file or folder property screen.
// Everything here runs on the main thread.
class DocumentOpener : public QObject
{
    Q_OBJECT
public:
    explicit DocumentOpener(DocumentOpenerHost* host, QObject* parent = nullptr);
    ~DocumentOpener() override;

    // A tap on a row outside multi-select mode; an item still in the cloud
    // is left alone.
    void didSelectItem(const QString& name, const File& item);
    // A tap on a row's detail button; ignored while the spinner turns.
    void accessoryButtonTapped(const QString& name);
    // A file handed in by another program, or a finished download: opened in
    // the screen of its kind, or in the preview when that kind takes no
    // handed-in files; guarded like a tap.
    void openHandedInFile(const QString& name);

    // The screens for a document: the side menu is hidden, then the screen
    // pushed.
    void showSpreadsheet(const std::shared_ptr<Document>& document);
    void showTextDocument(const std::shared_ptr<Document>& document);
    void showDocument(const std::shared_ptr<Document>& document);
    void showPhotoDocument(const std::shared_ptr<Document>& document);
    void showSoundDocument(const std::shared_ptr<Document>& document);
    void showPaintDocument(const std::shared_ptr<Document>& document);
    // The photo screen for a new photo, picking from the pictures; the side
    // menu stays as it is.
    void showLibraryPhoto(const std::shared_ptr<Document>& document);

    bool isLoadingFile() const { return m_isLoadingFile; }
    void setIsLoadingFile(bool loading) { m_isLoadingFile = loading; }
    QString selectedFileName() const { return m_selectedFileName; }

private:
    QString pathFor(const QString& name) const;
    void startSpinner();
    void stopSpinner();
    bool isSpinning() const;
    void enterFolder(const QString& name);
    void showUnzipSheet(const QString& name);
    void unzip(const QString& archivePath);
    // Opens the file in the screen of its kind, which the keys typed
    // meanwhile are held for: at once for a kind without a document class,
    // else once its document opened on the document queue (dropped while
    // another document is loading; a document that fails to open is
    // reported, and no screen is shown for it). A long plain text's
    // screen comes once its beginning is read, and shows it while the rest
    // is; should the rest fail to read, the screen leaves and the failure is
    // reported as any other.
    void open(const QString& name, const DocumentKind& kind);
    // Tells the user the document could not be opened, and the reader's reason.
    void openFailed(const std::shared_ptr<Document>& document, const platform::Error& error);
    // The screen of a kind for a document.
    void showKind(TapAction action, const std::shared_ptr<Document>& document);
    // Hides the side menu, then makes the screen and pushes it; nothing is
    // made when there is nowhere to push it, nothing pushed when none is made.
    void push(std::function<platform::ViewController*()> makeScreen, bool endsLoading);
    // The file property screen on the selected file, opened as its kind's class.
    void showDocumentProperty();
    void showDirectoryProperty();

    DocumentOpenerHost* m_host;
    // The keys typed while a document opens, for its screen.
    HeldKeys* m_heldKeys;
    bool m_isLoadingFile = false;
    QString m_selectedFileName;
};
