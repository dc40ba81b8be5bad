/*
 * Keeps one table for the whole process that maps each tap action to a factory that makes its
 * screen. registerStandardScreens fills the table a single time. It also adds the media engine's
 * playable extensions to the document kinds and registers the print renderers for sheets and rich
 * text. screen() looks an action up and falls back to the preview factory, so any lookup before
 * registration yields the preview for every action.
 */
#include "DocumentScreens.h"

#include <map>

#include "PreviewViewController.h"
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

// The table is a function-local static, so it is built on first use rather than at static
// initialisation.
std::map<TapAction, DocumentScreens::Factory>& factories()
{
    static std::map<TapAction, DocumentScreens::Factory> screens;
    return screens;
}

// The fallback screen: a preview of the document, titled with the last component of the URL's
// local path.
platform::ViewController* makePreview(const std::shared_ptr<Document>& document, const QUrl& url)
{
    auto* preview = new PreviewViewController(document);
    preview->setTitle(platform::Paths::lastComponent(url.toLocalFile()));
    return preview;
}

// A screen factory for an editor that is given the opened document.
template <class Editor, class... Args> auto editor(Args... args)
{
    // The arguments are captured by value, so every screen made gets the same copies; the URL is
    // ignored.
    return [args...](const std::shared_ptr<Document>& document, const QUrl&) -> platform::ViewController* {
        return new Editor(document, args...);
    };
}

} // namespace

void DocumentScreens::registerStandardScreens()
{
    // A function-local static runs its initialiser once, so later calls skip the whole block; the
    // lambda returns true only so there is a value to store.
    static const bool registered = [] {
        std::map<TapAction, Factory>& screens = factories();
        screens[TapAction::Spreadsheet] = editor<SpreadsheetViewController>();
        screens[TapAction::TextDocument] = editor<TextDocumentViewController>();
        screens[TapAction::PhotoDocument] = editor<PhotoEditorViewController>();
        screens[TapAction::SoundDocument]
            = editor<AudioPlayerViewController>(QStringLiteral("AudioPlayerView"));
        // The player is the one screen here built from the URL alone; the document argument is
        // ignored.
        screens[TapAction::Media]
            = [](const std::shared_ptr<Document>&, const QUrl& url) -> platform::ViewController* {
            auto* player = new VLCMovieViewController;
            player->setUrl(url);
            return player;
        };
        // Every file the engine plays goes to the player, but for those
        // other kinds claim (wave and CAF recordings).
        DocumentKinds::addMediaExtensions(platform::MediaEngine::playableExtensions());
        // Sheets and rich text print through their screens' renderers.
        DocumentPrinter::registerRenderer(
            DocumentPrinter::Kind::Spreadsheet, [](const std::shared_ptr<Document>& document) {
                return std::make_shared<SpreadsheetRenderer>(
                    std::dynamic_pointer_cast<Spreadsheet>(document));
            });
        DocumentPrinter::registerRenderer(
            DocumentPrinter::Kind::RichText, [](const std::shared_ptr<Document>& document) {
                auto renderer = std::make_shared<RichTextRenderer>();
                renderer->setDocument(std::dynamic_pointer_cast<TextDocument>(document));
                return renderer;
            });
        return true;
    }();
    Q_UNUSED(registered)
}

DocumentScreens::Factory DocumentScreens::screen(TapAction action)
{
    const auto found = factories().find(action);
    // Returns a copy of the stored factory; an action never put in the table gets makePreview.
    return found != factories().end() ? found->second : Factory(makePreview);
}
