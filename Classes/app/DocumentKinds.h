#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <QStringList>
#include <QUrl>

namespace platform {
class ViewController;
}
class Document;

// What a tap on a row does, chosen by the lower-cased extension.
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

// The document classes files are opened as.
enum class DocumentClass { Document, TextDocument, Spreadsheet, PhotoDocument, SoundDocument, PDFDocument };

// One kind of document: the extensions that choose it, the document class its
// files are opened as, and the screen that shows them.
struct DocumentKind
{
    TapAction action = TapAction::Preview;
    QStringList extensions; // lower case
    // None: the screen takes the file's URL and nothing is read first.
    std::optional<DocumentClass> documentClass;
    // The screen for an opened document (without a document class, for the
    // file's URL); the caller owns it.
    std::function<platform::ViewController*(const std::shared_ptr<Document>& document, const QUrl& url)>
        makeScreen;
    // Whether a file handed in by another program opens in this screen; the
    // others open in the preview.
    bool opensHandedInFiles = true;
};

// The one table of document kinds that every way of opening a file uses: a
// tapped row and a file handed in alike. Filled at start-up, read on the main
// thread.
class DocumentKinds
{
public:
    DocumentKinds() = delete;

    // Adds a kind; its extensions take precedence over those of earlier kinds.
    static void registerKind(DocumentKind kind);
    // The application's own kinds, with the preview for everything else, and
    // the print renderers of their screens. Calling it again changes nothing.
    static void registerStandardKinds();

    // The kind of a file by its lower-cased extension: the preview's when no
    // kind claims it.
    static const DocumentKind& kindForName(const QString& name);
    // The kind a file handed in by another program opens as.
    static const DocumentKind& handedInKindForName(const QString& name);
    static const DocumentKind& kindForAction(TapAction action);

    static std::shared_ptr<Document> makeDocument(DocumentClass documentClass, const QUrl& url);
};
