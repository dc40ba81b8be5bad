/*
 * Holds the table of document kinds keyed by file extension and answers from it, for a file name,
 * how a tap opens it, its icon, its companion file, its document class and its rich-text flags.
 * The table is built once, and addMediaExtensions() may add to it. Lookups go through find(),
 * which returns the first kind listing the extension. Most queries lower-case the extension first,
 * but the exactCase fields are read only when the name's extension is spelled exactly as listed. A
 * name that no kind claims gets the preview kind.
 */
#include "DocumentKinds.h"

#include <QList>

#include "PDFDocument.h"
#include "PhotoDocument.h"
#include "SoundDocument.h"
#include "TextDocument.h"
#include "document/Document.h"
#include "foundation/Paths.h"
#include "spreadsheet/Spreadsheet.h"

namespace {

using Icon = DirectoryIcons::Icon;

// Turns Latin-1 literals into a QStringList for a kind's extensions.
QStringList extensions(std::initializer_list<const char*> names)
{
    QStringList list;
    for (const char* name : names)
        list.append(QString::fromLatin1(name));
    return list;
}

// Only the five given fields are set; companion and exactCase keep DocumentKind's own defaults
// unless the caller sets them afterwards.
DocumentKind kind(QStringList extensions, TapAction action, std::optional<DocumentClass> documentClass,
    Icon icon, bool opensHandedInFiles = true)
{
    DocumentKind kind;
    kind.extensions = std::move(extensions);
    kind.action = action;
    kind.documentClass = documentClass;
    kind.icon = icon;
    kind.opensHandedInFiles = opensHandedInFiles;
    return kind;
}

// The order matters: find() returns the first kind that lists an extension.
QList<DocumentKind> standardKinds()
{
    QList<DocumentKind> kinds;
    DocumentKind sheet
        = kind(extensions({"csv"}), TapAction::Spreadsheet, DocumentClass::Spreadsheet, Icon::Csv);
    // extensionsWith(Companion::Formatting) finds "csv" through this field.
    sheet.companion = Companion::Formatting;
    kinds.append(sheet);
    kinds.append(kind(extensions({"txt"}), TapAction::TextDocument, DocumentClass::TextDocument, Icon::Txt));
    // Each rich-text extension gets a kind of its own, so that only "rta" can carry
    // mailsPlainText.
    for (const char* rich : {"rta", "rtf", "rtfd"}) {
        DocumentKind text
            = kind(extensions({rich}), TapAction::TextDocument, DocumentClass::TextDocument, Icon::Rtf);
        text.companion = Companion::PlainText;
        text.exactCase.richText = true;
        // An archived rich text goes out by mail as its plain text.
        text.exactCase.mailsPlainText = QLatin1String(rich) == QLatin1String("rta");
        kinds.append(text);
    }
    // Pictures and recordings handed in by other programs open in the preview.
    kinds.append(
        kind(extensions({"png"}), TapAction::PhotoDocument, DocumentClass::PhotoDocument, Icon::Png, false));
    // "a.jpg" shows the Jpg icon through exactCase. "a.JPG" has no exact match and shows the Png
    // icon of this kind.
    DocumentKind jpg
        = kind(extensions({"jpg"}), TapAction::PhotoDocument, DocumentClass::PhotoDocument, Icon::Png, false);
    // The same picture under its own name, for a name typed in lower case.
    jpg.exactCase.icon = Icon::Jpg;
    kinds.append(jpg);
    kinds.append(
        kind(extensions({"jpeg", "gif", "bmp"}), TapAction::Preview, DocumentClass::Document, Icon::Png));
    kinds.append(
        kind(extensions({"wav"}), TapAction::SoundDocument, DocumentClass::SoundDocument, Icon::Wav, false));
    kinds.append(kind(
        extensions({"caf"}), TapAction::SoundDocument, DocumentClass::SoundDocument, Icon::Blank, false));
    kinds.append(kind(extensions({"pdf"}), TapAction::Preview, DocumentClass::PDFDocument, Icon::Pdf));
    // Audio and video go to the player by their URL: never read into memory.
    kinds.append(kind(extensions({"mp3"}), TapAction::Media, std::nullopt, Icon::Mp3));
    kinds.append(kind(extensions({"mov"}), TapAction::Media, std::nullopt, Icon::Mov));
    kinds.append(kind(extensions({"mpg"}), TapAction::Media, std::nullopt, Icon::Mpg));
    kinds.append(kind(extensions({"mpeg"}), TapAction::Media, std::nullopt, Icon::Mpeg));
    kinds.append(
        kind(extensions({"aif", "iff", "m3u", "m4a", "mid", "mpa", "ra", "avi", "m4v", "mp4", "rm", "wmv"}),
            TapAction::Media, std::nullopt, Icon::Blank));
    kinds.append(kind(extensions({"zip"}), TapAction::Unzip, DocumentClass::Document, Icon::Zip));
    kinds.append(kind(extensions({"ppt", "pptx"}), TapAction::Preview, DocumentClass::Document, Icon::Ppt));
    kinds.append(kind(extensions({"xls", "xlsx"}), TapAction::Preview, DocumentClass::Document, Icon::Xls));
    kinds.append(kind(extensions({"doc", "docx"}), TapAction::Preview, DocumentClass::Document, Icon::Doc));
    kinds.append(kind(extensions({"rar"}), TapAction::Preview, DocumentClass::Document, Icon::Rar));
    kinds.append(kind(extensions({"tif"}), TapAction::Preview, DocumentClass::Document, Icon::Tif));
    kinds.append(kind(extensions({"html"}), TapAction::Preview, DocumentClass::Document, Icon::Html));
    kinds.append(kind(extensions({"htm"}), TapAction::Preview, DocumentClass::Document, Icon::Htm));
    return kinds;
}

QList<DocumentKind>& table()
{
    // Built on first use. Later changes made by addMediaExtensions() stay for the rest of the run.
    static QList<DocumentKind> kinds = standardKinds();
    return kinds;
}

// Everything no kind claims: shown in the preview, as a plain document.
const DocumentKind& preview()
{
    static const DocumentKind kind;
    return kind;
}

const DocumentKind* find(const QString& extension)
{
    // A name without an extension never matches, so it falls to the preview kind.
    if (extension.isEmpty())
        return nullptr;
    for (const DocumentKind& kind : table()) {
        // QStringList::contains is case-sensitive here. Every listed extension is lower-case, so
        // callers lower the extension to match any case.
        if (kind.extensions.contains(extension))
            return &kind;
    }
    return nullptr;
}

// The kind only when the name's extension is typed exactly as the table lists it.
const DocumentKind& exactKindForName(const QString& name)
{
    // The extension is not lowered: "Notes.RTF" finds no kind and gets the preview kind's flags.
    const DocumentKind* kind = find(platform::Paths::pathExtension(name));
    return kind ? *kind : preview();
}

} // namespace

const DocumentKind& DocumentKinds::kindForName(const QString& name)
{
    // Lowered first: "Scan.PDF" looks up "pdf" and gets the PDF kind.
    const DocumentKind* kind = find(platform::Paths::pathExtension(name).toLower());
    return kind ? *kind : preview();
}

bool DocumentKinds::isKnown(const QString& name)
{
    // False for anything that would fall back to the preview kind.
    return find(platform::Paths::pathExtension(name).toLower()) != nullptr;
}

const DocumentKind& DocumentKinds::handedInKindForName(const QString& name)
{
    const DocumentKind& kind = kindForName(name);
    // png, jpg, wav and caf set opensHandedInFiles to false, so a file handed in with one of these
    // extensions is shown through the preview kind.
    return kind.opensHandedInFiles ? kind : preview();
}

void DocumentKinds::addMediaExtensions(const QStringList& extensions)
{
    QStringList added;
    // Extensions that a kind already claims, and repeats within the list, are dropped. Matching is
    // case-sensitive, so the caller's case decides what counts as new.
    for (const QString& extension : extensions) {
        if (!find(extension) && !added.contains(extension))
            added.append(extension);
    }
    // All the new extensions go into a single Media kind with the blank icon, appended last, so
    // they never override an earlier kind.
    if (!added.isEmpty())
        table().append(kind(added, TapAction::Media, std::nullopt, Icon::Blank));
}

TapAction DocumentKinds::tapAction(const QString& name, bool isFolder)
{
    const TapAction action = kindForName(name).action;
    // Only Preview turns into EnterFolder for a folder. A folder named "Set.v2" has no kind, gets
    // Preview, and is entered. Other actions pass through unchanged.
    return action == TapAction::Preview && isFolder ? TapAction::EnterFolder : action;
}

bool DocumentKinds::showsFolderProperty(const QString& name, bool isFolder)
{
    // Files never show the folder property. A folder shows it only when its name's kind taps as
    // Preview, Media or Unzip.
    if (!isFolder)
        return false;
    const DocumentKind& kind = kindForName(name);
    return kind.action == TapAction::Preview || kind.action == TapAction::Media
        || kind.action == TapAction::Unzip;
}

DocumentClass DocumentKinds::documentClass(const QString& name)
{
    // Media kinds carry no class and come back as the plain Document class.
    return kindForName(name).documentClass.value_or(DocumentClass::Document);
}

DirectoryIcons::Icon DocumentKinds::iconForItem(const QString& name, bool isDirectory)
{
    // The exact-case icon wins. Otherwise the lower-cased lookup picks the icon.
    if (isDirectory)
        return Icon::Folder;
    if (const std::optional<Icon> exact = exactKindForName(name).exactCase.icon)
        return *exact;
    return kindForName(name).icon;
}

Companion DocumentKinds::companion(QStringView name)
{
    return kindForName(name.toString()).companion;
}

QStringList DocumentKinds::extensionsWith(Companion companion)
{
    QStringList found;
    // The whole table is walked, including appended media kinds, and extensions come back in table
    // order.
    for (const DocumentKind& kind : table()) {
        if (kind.companion == companion)
            found += kind.extensions;
    }
    return found;
}

bool DocumentKinds::isRichText(const QString& name)
{
    // Rich text only when the extension is typed as listed: "a.rtf" is rich text, "a.RTF" is not.
    return exactKindForName(name).exactCase.richText;
}

bool DocumentKinds::mailsPlainText(const QString& name)
{
    return exactKindForName(name).exactCase.mailsPlainText;
}

std::shared_ptr<Document> DocumentKinds::makeDocument(DocumentClass documentClass, const QUrl& url)
{
    // Each class gets its own document type, shared so that queued work such as
    // closeOnDocumentQueue can hold it.
    switch (documentClass) {
    case DocumentClass::TextDocument:
        return std::make_shared<TextDocument>(url);
    case DocumentClass::Spreadsheet:
        return std::make_shared<Spreadsheet>(url);
    case DocumentClass::PhotoDocument:
        return std::make_shared<PhotoDocument>(url);
    case DocumentClass::SoundDocument:
        return std::make_shared<SoundDocument>(url);
    case DocumentClass::PDFDocument:
        return std::make_shared<PDFDocument>(url);
    case DocumentClass::Document:
        // The plain Document class leaves the switch, as does any value outside the enumeration,
        // and gets the generic document that is read by its path.
        break;
    }
    // A file without a class of its own is shown by its path.
    return std::make_shared<Document>(url, Document::Contents::InFile);
}
