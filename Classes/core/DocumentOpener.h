#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QString>
#include <QUrl>

#include "ui/ActionSheet.h"

namespace platform {
class ViewController;
}
class Document;
class DocumentOpenerHost;
class DocumentViewController;
class File;

// Takes a tapped row of the folder browser to a screen: documents to the
// viewer or editor of their extension (made and opened on the document
// queue first), audio and video to the player by URL, zip archives to the
// "Unzip" sheet, folders to a new browser level, anything else to the
// preview; a row's detail button to the file or folder property screen.
// Everything here runs on the main thread.
class DocumentOpener : public QObject, public platform::ActionSheetDelegate
{
    Q_OBJECT
public:
    // What a tap on a row does, chosen by the lower-cased extension; the
    // folder test decides only for extensions that choose nothing else.
    enum class TapAction {
        Spreadsheet,
        TextDocument,
        PhotoDocument,
        SoundDocument,
        Media,
        Unzip,
        EnterFolder,
        Preview,
    };
    // What a detail button opens, chosen by the name's ending, exact case.
    enum class PropertyAction {
        SpreadsheetProperty,
        TextDocumentProperty,
        DocumentProperty,
        DirectoryProperty
    };
    enum class DocumentKind {
        Document,
        TextDocument,
        Spreadsheet,
        PhotoDocument,
        SoundDocument,
        PDFDocument
    };

    static TapAction tapAction(const QString& name, bool isFolder);
    static PropertyAction propertyAction(const QString& name, bool isFolder);
    // The document class of the generic property screen, by the exact-case extension.
    static DocumentKind propertyDocumentKind(const QString& name);
    static std::shared_ptr<Document> makeDocument(DocumentKind kind, const QUrl& url);

    explicit DocumentOpener(DocumentOpenerHost* host, QObject* parent = nullptr);
    ~DocumentOpener() override;

    // A tap on a row outside multi-select mode; an item still in the cloud
    // is left alone.
    void didSelectItem(const QString& name, const File& item);
    // A tap on a row's detail button; ignored while the spinner turns.
    void accessoryButtonTapped(const QString& name);

    // Guarded opens: dropped while another document is loading. A document
    // that fails to open is reported, and no screen is shown for it.
    void loadSpreadsheet(const QString& name);
    void loadTextDocument(const QString& name);
    void loadPhotoDocument(const QString& name);
    void loadSoundDocument(const QString& name);
    void loadPreview(const QString& name);
    // The player, at once, with the file's URL; no document is made.
    void loadMediaDocument(const QString& name);

    // The screens for the editing context's document: the side menu is
    // hidden, then the screen pushed.
    void showSpreadsheet();
    void showTextDocument();
    void showDocument();
    void showPhotoDocument();
    void showSoundDocument();
    void showPaintDocument();
    void showPreview(const QString& name);

    void showSpreadsheetProperty();
    void showTextDocumentProperty();
    void showDocumentProperty();
    void showDirectoryProperty();

    bool isLoadingFile() const { return m_isLoadingFile; }
    void setIsLoadingFile(bool loading) { m_isLoadingFile = loading; }
    QString selectedFileName() const { return m_selectedFileName; }

    void actionSheetClickedButtonAtIndex(platform::ActionSheet* actionSheet, int buttonIndex) override;

private:
    QString pathFor(const QString& name) const;
    void startSpinner();
    void stopSpinner();
    bool isSpinning() const;
    void perform(TapAction action, const QString& name);
    void enterFolder(const QString& name);
    void showUnzipSheet(const QString& name);
    void guardedOpen(const QString& name, DocumentKind kind, std::function<void(DocumentOpener*)> show);
    void openFailed(const std::shared_ptr<Document>& document);
    // Hides the side menu, then pushes the screen (deleted when it can't be).
    void push(platform::ViewController* screen, bool endsLoading);
    // Gives the editor the editing context's document and pushes it.
    void pushEditor(DocumentViewController* editor);
    void pushPropertyScreen(DocumentKind kind);

    DocumentOpenerHost* m_host;
    bool m_isLoadingFile = false;
    QString m_selectedFileName;
};
