/*
 * Keeps one ordered table of document kinds and answers which kind a file name, a handed-in file
 * or a tap action maps to. Each kind pairs lower-case extensions with a tap action, an optional
 * document class and a factory for the screen that shows the file. The preview kind sits at index
 * 0 and is returned whenever no later kind matches. Later registrations are searched first, so
 * they win over earlier ones. The standard kinds are registered once, together with the print
 * renderers for sheets and rich text, and makeDocument then builds the document object a kind's
 * class names.
 */
#include "DocumentKinds.h"

#include <QList>

#include "PreviewViewController.h"
#include "core/PDFDocument.h"
#include "core/PhotoDocument.h"
#include "core/SoundDocument.h"
#include "core/TextDocument.h"
#include "core_ui/DocumentPrinter.h"
#include "core_ui/DocumentViewController.h"
#include "document/Document.h"
#include "foundation/Paths.h"
#include "media/MediaEngine.h"
#include "sheet_screen/SpreadsheetRenderer.h"
#include "sheet_screen/SpreadsheetViewController.h"
#include "spreadsheet/Spreadsheet.h"
#include "viewers/AudioPlayerViewController.h"
#include "viewers/PhotoEditorViewController.h"
#include "viewers/RichTextRenderer.h"
#include "viewers/TextDocumentViewController.h"
#include "viewers/VLCMovieViewController.h"

namespace {

// Kinds in registration order; the preview first, as the kind of last resort.
QList<DocumentKind>& table()
{
    // A function-local static, so the table exists on first use, even before any registration. The
    // preview entry has no extensions: it is never matched by name and is reached only through the
    // fallback at index 0.
    static QList<DocumentKind> kinds {DocumentKind {TapAction::Preview, {}, DocumentClass::Document,
        [](const std::shared_ptr<Document>& document, const QUrl& url) -> platform::ViewController* {
            auto* preview = new PreviewViewController;
            preview->setDocument(document);
            // The preview's title is the file name alone, taken from the URL's local path.
            preview->setTitle(platform::Paths::lastComponent(url.toLocalFile()));
            return preview;
        },
        true}};
    return kinds;
}

// A screen factory for an editor that is given the opened document.
template <class Editor, class... Args> auto editor(Args... args)
{
    // The constructor arguments are captured by value, so each screen the factory makes gets its
    // own copy; the URL is ignored.
    return [args...](const std::shared_ptr<Document>& document, const QUrl&) -> platform::ViewController* {
        auto* screen = new Editor(args...);
        screen->setDocument(document);
        return screen;
    };
}

} // namespace

void DocumentKinds::registerKind(DocumentKind kind)
{
    // Appending puts the kind at the end, where both lookups start, so its extensions override any
    // earlier kind that lists the same ones.
    table().append(std::move(kind));
}

void DocumentKinds::registerStandardKinds()
{
    // A static local initialised by a lambda runs the registrations only on the first call; later
    // calls find it already set and do nothing.
    static const bool registered = [] {
        registerKind({TapAction::Spreadsheet, {QStringLiteral("csv")}, DocumentClass::Spreadsheet,
            editor<SpreadsheetViewController>(), true});
        registerKind({TapAction::TextDocument,
            {QStringLiteral("txt"), QStringLiteral("rta"), QStringLiteral("rtf"), QStringLiteral("rtfd")},
            DocumentClass::TextDocument, editor<TextDocumentViewController>(), true});
        // Pictures and recordings handed in by other programs open in the preview.
        registerKind({TapAction::PhotoDocument, {QStringLiteral("png"), QStringLiteral("jpg")},
            DocumentClass::PhotoDocument, editor<PhotoEditorViewController>(), false});
        // The sound screen's constructor is given the view name "AudioPlayerView"; the factory
        // copies it into each new screen.
        registerKind({TapAction::SoundDocument, {QStringLiteral("wav"), QStringLiteral("caf")},
            DocumentClass::SoundDocument,
            editor<AudioPlayerViewController>(QStringLiteral("AudioPlayerView")), false});
        // Audio and video go to the player by their URL: never read into
        // memory. Every file the engine plays is one, but for those the
        // kinds above claim (wave and CAF recordings).
        QStringList media {QStringLiteral("aif"), QStringLiteral("iff"), QStringLiteral("m3u"),
            QStringLiteral("m4a"), QStringLiteral("mid"), QStringLiteral("mp3"), QStringLiteral("mpa"),
            QStringLiteral("ra"), QStringLiteral("avi"), QStringLiteral("m4v"), QStringLiteral("mov"),
            QStringLiteral("mp4"), QStringLiteral("mpg"), QStringLiteral("mpeg"), QStringLiteral("rm"),
            QStringLiteral("wmv")};
        // Adds each engine extension that no kind registered so far claims. For example, "wav"
        // resolves to the sound kind, not Preview, and is skipped. An extension nothing claims
        // falls back to Preview and is appended. Names already in the list are skipped by
        // contains.
        for (const QString& extension : platform::MediaEngine::playableExtensions()) {
            if (!media.contains(extension)
                && kindForName(QStringLiteral("a.") + extension).action == TapAction::Preview)
                media.append(extension);
        }
        // Having no document class, this kind is given no document. Its screen receives only the
        // file's URL.
        registerKind({TapAction::Media, media, std::nullopt,
            [](const std::shared_ptr<Document>&, const QUrl& url) -> platform::ViewController* {
                auto* player = new VLCMovieViewController;
                player->setUrl(url);
                return player;
            },
            true});
        // Sheets and rich text print through their screens' renderers.
        DocumentPrinter::registerRenderer(DocumentPrinter::Kind::Spreadsheet,
            [](const std::shared_ptr<Document>&) { return std::make_shared<SpreadsheetRenderer>(); });
        DocumentPrinter::registerRenderer(
            DocumentPrinter::Kind::RichText, [](const std::shared_ptr<Document>& document) {
                auto renderer = std::make_shared<RichTextRenderer>();
                // dynamic_pointer_cast gives a null pointer when the document is not a
                // TextDocument, and the renderer then gets that null.
                renderer->setDocument(std::dynamic_pointer_cast<TextDocument>(document));
                return renderer;
            });
        return true;
    }();
    Q_UNUSED(registered)
}

const DocumentKind& DocumentKinds::kindForName(const QString& name)
{
    const QString extension = platform::Paths::pathExtension(name).toLower();
    const QList<DocumentKind>& kinds = table();
    // Searches from the newest kind downwards and stops before index 0. For "Notes.TXT" the
    // extension is lowered to "txt", and the text kind, registered after the preview, matches.
    for (qsizetype i = kinds.size() - 1; i > 0; --i) {
        if (kinds.at(i).extensions.contains(extension))
            return kinds.at(i);
    }
    // No registered kind claimed the extension, so the preview at index 0 is returned.
    return kinds.first();
}

const DocumentKind& DocumentKinds::handedInKindForName(const QString& name)
{
    const DocumentKind& kind = kindForName(name);
    // For example, "a.png" maps to the photo kind, whose flag is false, so a handed-in picture
    // opens in the preview instead.
    return kind.opensHandedInFiles ? kind : table().first();
}

const DocumentKind& DocumentKinds::kindForAction(TapAction action)
{
    const QList<DocumentKind>& kinds = table();
    // The same newest-first search as kindForName. Asking for Preview, or for an action no kind
    // has, ends at index 0.
    for (qsizetype i = kinds.size() - 1; i > 0; --i) {
        if (kinds.at(i).action == action)
            return kinds.at(i);
    }
    return kinds.first();
}

std::shared_ptr<Document> DocumentKinds::makeDocument(DocumentClass documentClass, const QUrl& url)
{
    // Every class but Document gets its own subclass built on the URL. Document, or any value
    // outside the listed cases, falls through to the plain document below.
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
        break;
    }
    // A file without a class of its own is shown by its path.
    return std::make_shared<Document>(url, Document::Contents::InFile);
}
