#pragma once

#include <memory>
#include <optional>

#include <QString>
#include <QStringList>
#include <QUrl>

#include "DirectoryIcons.h"

class Document;

// What a tap on a row does.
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

// The hidden companion a kind's documents keep besides their thumbnail.
enum class Companion { None, Formatting, PlainText };

// One kind of document: the extensions that choose it and every answer the
// application gives about its files.
struct DocumentKind
{
    QStringList extensions; // lower case
    TapAction action = TapAction::Preview;
    // What a file is opened as, on a tap and on its property screen alike;
    // none: the player takes the file's URL and nothing is read first.
    std::optional<DocumentClass> documentClass = DocumentClass::Document;
    DirectoryIcons::Icon icon = DirectoryIcons::Icon::Blank;
    Companion companion = Companion::None;
    // Whether a file handed in by another program opens in this kind's
    // screen; the others open in the preview.
    bool opensHandedInFiles = true;
    // Answers that hold only for an extension typed exactly as listed.
    struct ExactCase
    {
        // Rich text: an upper-case "RTF" is read as plain text.
        bool richText = false;
        // Mailed as its plain-text companion, named with "txt".
        bool mailsPlainText = false;
        std::optional<DirectoryIcons::Icon> icon;
    } exactCase;
};

// The one table of document kinds: opening by a tap or a hand-in, the
// property screen, the list's icon, the companions and the document class
// all ask it. The extension chooses the kind in any case, except for the
// answers of DocumentKind::ExactCase. Filled at start-up, read on any thread
// afterwards.
class DocumentKinds
{
public:
    DocumentKinds() = delete;

    // The kind of a file by its lower-cased extension; the preview's when no
    // kind claims it.
    static const DocumentKind& kindForName(const QString& name);
    // Whether a kind of the table claims the name's extension.
    static bool isKnown(const QString& name);
    // The kind a file handed in by another program opens as.
    static const DocumentKind& handedInKindForName(const QString& name);
    // Gives the player the extensions it plays that no kind claims yet.
    static void addMediaExtensions(const QStringList& extensions);

    // What a tap does; the extension decides before the folder test.
    static TapAction tapAction(const QString& name, bool isFolder);
    // Whether a detail button shows the folder property screen rather than
    // the file property screen: for a folder, unless its kind opens it as a
    // document of its own class (an ".rtfd" package, a folder named like a
    // picture).
    static bool showsFolderProperty(const QString& name, bool isFolder);
    // The class a file is opened as for its property screen or a share.
    static DocumentClass documentClass(const QString& name);
    static DirectoryIcons::Icon iconForItem(const QString& name, bool isDirectory);
    static Companion companion(QStringView name);
    // The extensions of the kinds that keep the companion.
    static QStringList extensionsWith(Companion companion);
    static bool isRichText(const QString& name);
    static bool mailsPlainText(const QString& name);

    static std::shared_ptr<Document> makeDocument(DocumentClass documentClass, const QUrl& url);
};
