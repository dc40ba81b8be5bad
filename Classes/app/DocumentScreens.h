#pragma once

#include <functional>
#include <memory>

#include <QUrl>

#include "core/DocumentKinds.h"

namespace platform {
class ViewController;
}
class Document;

// The screens of the document kinds (DocumentKinds), by what a tap does.
// Filled at start-up, read on the main thread.
class DocumentScreens
{
public:
    // The screen for an opened document (for a kind without a document
    // class, for the file's URL); the caller owns it.
    using Factory = std::function<platform::ViewController*(
        const std::shared_ptr<Document>& document, const QUrl& url)>;

    DocumentScreens() = delete;

    // The application's screens, the player's extensions and the print
    // renderers of the screens. Calling it again changes nothing.
    static void registerStandardScreens();
    // The screen of an action; the preview's for one without a screen.
    static Factory screen(TapAction action);
};
