/*
 * Routes the folder browser's taps to screens. A row tap is classified by extension into a
 * TapAction. Zip archives and folders are handled at once. Every other action starts the spinner
 * and goes through perform: guarded opens build a Document on the cloud queue, open it, and hop
 * back to the main thread to push an editor or report failure. Media skips the document and pushes
 * the player by URL. m_isLoadingFile is shared state that blocks a second guarded open until push
 * (with endsLoading) or openFailed clears it. Detail-button taps record the name in
 * m_selectedFileName, then open a property screen after a short timer.
 */
#include "DocumentOpener.h"

#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include "Context.h"
#include "Directory.h"
#include "DirectoryViewController.h"
#include "Document.h"
#include "DocumentOpenerHost.h"
#include "DocumentViewController.h"
#include "File.h"
#include "FilePropertyViewController.h"
#include "FolderPropertyViewController.h"
#include "Localization.h"
#include "MainScreen.h"
#include "PDFDocument.h"
#include "PhotoDocument.h"
#include "PreviewViewController.h"
#include "SoundDocument.h"
#include "TextDocument.h"
#include "ZipExtractor.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "spreadsheet/Spreadsheet.h"
#include "spreadsheet/SpreadsheetViewController.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/AlertView.h"
#include "ui/NavigationController.h"
#include "viewers/AudioPlayerViewController.h"
#include "viewers/PaintViewController.h"
#include "viewers/PhotoEditorViewController.h"
#include "viewers/TextDocumentViewController.h"
#include "viewers/VLCMovieViewController.h"

namespace {

// Delay before a detail-button tap acts, so the spinner started just before it can be drawn first.
constexpr int kPropertyDelayMs = 10;
// Dynamic property name under which the unzip sheet carries its archive's full path to the
// delegate callback.
const char* const kArchivePathProperty = "archivePath";

// Built once, on the first call, as a function-local static; the lower-cased extensions that go
// straight to the player.
const QSet<QString>& mediaExtensions()
{
    static const QSet<QString> extensions {QStringLiteral("aif"), QStringLiteral("iff"),
        QStringLiteral("m3u"), QStringLiteral("m4a"), QStringLiteral("mid"), QStringLiteral("mp3"),
        QStringLiteral("mpa"), QStringLiteral("ra"), QStringLiteral("avi"), QStringLiteral("m4v"),
        QStringLiteral("mov"), QStringLiteral("mp4"), QStringLiteral("mpg"), QStringLiteral("mpeg"),
        QStringLiteral("rm"), QStringLiteral("wmv")};
    return extensions;
}

} // namespace

// Order matters: the extension tests run before the folder test, so a folder named "Shots.png"
// opens as a photo. Only an unmatched extension falls back to EnterFolder or Preview. Example:
// "Song.MP3" lower-cases to "mp3", which is in the media set, giving Media.
DocumentOpener::TapAction DocumentOpener::tapAction(const QString& name, bool isFolder)
{
    const QString extension = platform::Paths::pathExtension(name).toLower();
    if (extension == QLatin1String("csv"))
        return TapAction::Spreadsheet;
    if (extension == QLatin1String("txt") || extension == QLatin1String("rta")
        || extension == QLatin1String("rtf") || extension == QLatin1String("rtfd"))
        return TapAction::TextDocument;
    if (extension == QLatin1String("png") || extension == QLatin1String("jpg"))
        return TapAction::PhotoDocument;
    if (extension == QLatin1String("wav") || extension == QLatin1String("caf"))
        return TapAction::SoundDocument;
    if (mediaExtensions().contains(extension))
        return TapAction::Media;
    if (extension == QLatin1String("zip"))
        return TapAction::Unzip;
    return isFolder ? TapAction::EnterFolder : TapAction::Preview;
}

// Compares the last four characters in exact case and needs at least five, so at least one
// character precedes the dot. Example: "a.csv" gives SpreadsheetProperty. "Notes.TXT" matches
// nothing and, as a file, gives DocumentProperty. A name of four characters or fewer skips
// straight to the folder test.
DocumentOpener::PropertyAction DocumentOpener::propertyAction(const QString& name, bool isFolder)
{
    if (name.size() >= 5) {
        const QString ending = name.right(4);
        if (ending == QLatin1String(".csv"))
            return PropertyAction::SpreadsheetProperty;
        if (ending == QLatin1String(".txt") || ending == QLatin1String(".rta"))
            return PropertyAction::TextDocumentProperty;
        if (ending == QLatin1String(".png") || ending == QLatin1String(".jpg"))
            return PropertyAction::DocumentProperty;
    }
    return isFolder ? PropertyAction::DirectoryProperty : PropertyAction::DocumentProperty;
}

// The extension is not lower-cased, so "Report.PDF" falls through to the generic Document class.
// Only "wav" reaches SoundDocument here; "caf" does not.
DocumentOpener::DocumentKind DocumentOpener::propertyDocumentKind(const QString& name)
{
    const QString extension = platform::Paths::pathExtension(name);
    if (extension == QLatin1String("txt") || extension == QLatin1String("rta")
        || extension == QLatin1String("rtf") || extension == QLatin1String("rtfd"))
        return DocumentKind::TextDocument;
    if (extension == QLatin1String("csv"))
        return DocumentKind::Spreadsheet;
    if (extension == QLatin1String("png") || extension == QLatin1String("jpg"))
        return DocumentKind::PhotoDocument;
    if (extension == QLatin1String("wav"))
        return DocumentKind::SoundDocument;
    if (extension == QLatin1String("pdf"))
        return DocumentKind::PDFDocument;
    return DocumentKind::Document;
}

// Document and any other unhandled value break out of the switch and get the generic Document.
std::shared_ptr<Document> DocumentOpener::makeDocument(DocumentKind kind, const QUrl& url)
{
    switch (kind) {
    case DocumentKind::TextDocument:
        return std::make_shared<TextDocument>(url);
    case DocumentKind::Spreadsheet:
        return std::make_shared<Spreadsheet>(url);
    case DocumentKind::PhotoDocument:
        return std::make_shared<PhotoDocument>(url);
    case DocumentKind::SoundDocument:
        return std::make_shared<SoundDocument>(url);
    case DocumentKind::PDFDocument:
        return std::make_shared<PDFDocument>(url);
    case DocumentKind::Document:
        break;
    }
    return std::make_shared<Document>(url);
}

DocumentOpener::DocumentOpener(DocumentOpenerHost* host, QObject* parent)
    : QObject(parent)
    , m_host(host)
{
}

DocumentOpener::~DocumentOpener() = default;

// Names are relative to the folder the host is showing; every action here resolves them through
// it.
QString DocumentOpener::pathFor(const QString& name) const
{
    return platform::Paths::join(m_host->directoryPath(), name);
}

void DocumentOpener::startSpinner()
{
    // The host may have no indicator; a null one is skipped.
    if (platform::ActivityIndicatorView* spinner = m_host->activityIndicatorView())
        spinner->startAnimating();
}

void DocumentOpener::stopSpinner()
{
    if (platform::ActivityIndicatorView* spinner = m_host->activityIndicatorView())
        spinner->stopAnimating();
}

bool DocumentOpener::isSpinning() const
{
    platform::ActivityIndicatorView* spinner = m_host->activityIndicatorView();
    return spinner && spinner->isAnimating();
}

// The folder test reads the file system at tap time. Unzip and EnterFolder act without the
// spinner. Every other action starts it here, and push or openFailed stops it later.
void DocumentOpener::didSelectItem(const QString& name, const File& item)
{
    if (!item.isDownloaded())
        return;
    const TapAction action = tapAction(name, QFileInfo(pathFor(name)).isDir());
    switch (action) {
    case TapAction::Unzip:
        showUnzipSheet(name);
        return;
    case TapAction::EnterFolder:
        enterFolder(name);
        return;
    default:
        startSpinner();
        perform(action, name);
        return;
    }
}

void DocumentOpener::perform(TapAction action, const QString& name)
{
    switch (action) {
    case TapAction::Spreadsheet:
        loadSpreadsheet(name);
        break;
    case TapAction::TextDocument:
        loadTextDocument(name);
        break;
    case TapAction::PhotoDocument:
        loadPhotoDocument(name);
        break;
    case TapAction::SoundDocument:
        loadSoundDocument(name);
        break;
    case TapAction::Media:
        loadMediaDocument(name);
        break;
    case TapAction::Preview:
        loadPreview(name);
        break;
    case TapAction::Unzip:
    case TapAction::EnterFolder:
        break;
    }
}

void DocumentOpener::enterFolder(const QString& name)
{
    platform::NavigationController* navigation = m_host->browserViewController()->navigationController();
    if (!navigation)
        return;
    const QString path = pathFor(name);
    // The global current directory is set before the new browser is made and pushed.
    Directory::setCurrentDirectory(path);
    auto* browser = new DirectoryViewController;
    browser->setSideMenuDelegate(m_host->sideMenuDelegate());
    browser->setDirectoryPath(path);
    navigation->pushViewController(browser, true);
}

void DocumentOpener::showUnzipSheet(const QString& name)
{
    auto* sheet
        = new platform::ActionSheet(name, this, Localization::localizedString(QStringLiteral("Cancel")),
            QString(), {Localization::localizedString(QStringLiteral("Unzip"))});
    // Stored on the sheet so the shared delegate callback knows which archive this sheet was for.
    sheet->setProperty(kArchivePathProperty, pathFor(name));
    sheet->showInView(m_host->browserViewController()->view());
}

void DocumentOpener::actionSheetClickedButtonAtIndex(platform::ActionSheet* actionSheet, int buttonIndex)
{
    // A sheet without the archive property yields an empty path and is ignored.
    const QString archivePath = actionSheet->property(kArchivePathProperty).toString();
    if (archivePath.isEmpty())
        return;
    // Index 0 is the "Unzip" button; any other index, such as Cancel, only clears the row
    // selection.
    if (buttonIndex != 0) {
        m_host->deselectSelectedRow(true);
        return;
    }
    platform::Error error;
    // A failed extraction is only logged; the table is refreshed either way.
    if (!ZipExtractor::extractArchive(archivePath, m_host->directoryPath(), &error))
        qCWarning(lcCore) << "Unzipping stopped:" << error.description;
    m_host->updateDirectoryTableView();
}

void DocumentOpener::loadSpreadsheet(const QString& name)
{
    guardedOpen(name, DocumentKind::Spreadsheet, [](DocumentOpener* opener) { opener->showSpreadsheet(); });
}

void DocumentOpener::loadTextDocument(const QString& name)
{
    guardedOpen(name, DocumentKind::TextDocument, [](DocumentOpener* opener) { opener->showTextDocument(); });
}

void DocumentOpener::loadPhotoDocument(const QString& name)
{
    guardedOpen(
        name, DocumentKind::PhotoDocument, [](DocumentOpener* opener) { opener->showPhotoDocument(); });
}

void DocumentOpener::loadSoundDocument(const QString& name)
{
    guardedOpen(
        name, DocumentKind::SoundDocument, [](DocumentOpener* opener) { opener->showSoundDocument(); });
}

void DocumentOpener::loadPreview(const QString& name)
{
    // Captures the name by value because the preview's title needs it after the asynchronous open.
    guardedOpen(name, DocumentKind::Document, [name](DocumentOpener* opener) { opener->showPreview(name); });
}

void DocumentOpener::guardedOpen(
    const QString& name, DocumentKind kind, std::function<void(DocumentOpener*)> show)
{
    // Drops the call while an earlier guarded open is pending; the flag is cleared only by push
    // with endsLoading set, or by openFailed.
    if (m_isLoadingFile)
        return;
    m_isLoadingFile = true;
    const QUrl url = QUrl::fromLocalFile(pathFor(name));
    QPointer<DocumentOpener> self(this);
    // Runs on the cloud queue. The context's modified flag is reset and the new document installed
    // as current before it opens, so the editor shown later reads it from the context. The
    // QPointer lets the main-thread callback notice if the opener was destroyed meanwhile.
    Context::iCloudQueue().async([self, url, kind, show = std::move(show)] {
        Context::current()->setModified(false);
        std::shared_ptr<Document> document = makeDocument(kind, url);
        Context::current()->setDocument(document);
        document->openWithCompletionHandler([self, document, show](bool opened) {
            // Not waited for: the main thread may itself be waiting for this queue.
            platform::dispatchAsyncMain([self, document, show, opened] {
                if (!self)
                    return;
                if (opened)
                    show(self);
                else
                    self->openFailed(document);
            });
        });
    });
}

void DocumentOpener::openFailed(const std::shared_ptr<Document>& document)
{
    qCWarning(lcCore) << "Could not open" << document->localizedName();
    // No screen holds the document, so nothing can save it over the file.
    std::shared_ptr<Context> context = Context::current();
    // Clears the context only if it still holds this document; a later open may already have
    // installed another.
    if (context->document() == document)
        context->setDocument(nullptr);
    m_host->deselectSelectedRow(false);
    stopSpinner();
    // Releases the guard so the next tap can open a document.
    m_isLoadingFile = false;
    auto* alert = new platform::AlertView(Localization::localizedString(QStringLiteral("Error")),
        Localization::localizedString(QStringLiteral("The document could not be opened.")), nullptr,
        Localization::localizedString(QStringLiteral("Ok")));
    alert->show();
}

void DocumentOpener::loadMediaDocument(const QString& name)
{
    auto* player = new VLCMovieViewController;
    player->setUrl(QUrl::fromLocalFile(pathFor(name)));
    // endsLoading is false because this path never set m_isLoadingFile.
    push(player, false);
}

void DocumentOpener::push(platform::ViewController* screen, bool endsLoading)
{
    QPointer<DocumentOpener> self(this);
    QPointer<platform::ViewController> guard(screen);
    // Runs after the side menu hides, possibly after the opener or screen is gone. A destroyed
    // screen means nothing to do. With no opener or no navigation controller, the screen is
    // deleted so it does not leak. Otherwise the row is deselected, the spinner stopped and the
    // screen pushed.
    auto finish = [self, guard, endsLoading] {
        if (!guard)
            return;
        platform::NavigationController* navigation
            = self ? self->m_host->browserViewController()->navigationController() : nullptr;
        if (!navigation) {
            delete guard.data();
            return;
        }
        self->m_host->deselectSelectedRow(false);
        self->stopSpinner();
        navigation->pushViewController(guard, true);
        if (endsLoading)
            self->m_isLoadingFile = false;
    };
    // Without a side-menu delegate the push happens immediately.
    if (MainScreen* main = m_host->sideMenuDelegate())
        main->hideLeftViewWithCompletionHandler([finish](bool) { finish(); });
    else
        finish();
}

void DocumentOpener::pushEditor(DocumentViewController* editor)
{
    // Re-reads the document from the context at push time, after the open has finished.
    editor->setDocument(Context::current()->document());
    push(editor, true);
}

void DocumentOpener::showSpreadsheet()
{
    pushEditor(new SpreadsheetViewController);
}

void DocumentOpener::showTextDocument()
{
    pushEditor(new TextDocumentViewController);
}

void DocumentOpener::showDocument()
{
    // A generic document is shown in the text editor.
    showTextDocument();
}

void DocumentOpener::showPhotoDocument()
{
    pushEditor(new PhotoEditorViewController);
}

void DocumentOpener::showSoundDocument()
{
    pushEditor(new AudioPlayerViewController(QStringLiteral("AudioPlayerView")));
}

void DocumentOpener::showPaintDocument()
{
    pushEditor(new PaintViewController);
}

void DocumentOpener::showPreview(const QString& name)
{
    auto* screen = new PreviewViewController;
    screen->setDocument(Context::current()->document());
    // The title is the file name as tapped, not the document's own name.
    screen->setTitle(name);
    push(screen, true);
}

void DocumentOpener::accessoryButtonTapped(const QString& name)
{
    if (isSpinning())
        return;
    startSpinner();
    // Remembered for the property methods, which run later and take no name.
    m_selectedFileName = name;
    const PropertyAction action = propertyAction(name, QFileInfo(pathFor(name)).isDir());
    // The timer is bound to this object, so it is dropped if the opener is destroyed before it
    // fires.
    QTimer::singleShot(kPropertyDelayMs, this, [this, action] {
        switch (action) {
        case PropertyAction::SpreadsheetProperty:
            showSpreadsheetProperty();
            break;
        case PropertyAction::TextDocumentProperty:
            showTextDocumentProperty();
            break;
        case PropertyAction::DocumentProperty:
            showDocumentProperty();
            break;
        case PropertyAction::DirectoryProperty:
            showDirectoryProperty();
            break;
        }
    });
}

void DocumentOpener::showSpreadsheetProperty()
{
    pushPropertyScreen(DocumentKind::Spreadsheet);
}

void DocumentOpener::showTextDocumentProperty()
{
    pushPropertyScreen(DocumentKind::TextDocument);
}

void DocumentOpener::showDocumentProperty()
{
    // The class depends on the exact-case extension. For example, "photo.jpg" opens as a
    // PhotoDocument, while "photo.JPG" opens as a generic Document.
    pushPropertyScreen(propertyDocumentKind(m_selectedFileName));
}

void DocumentOpener::pushPropertyScreen(DocumentKind kind)
{
    const QUrl url = QUrl::fromLocalFile(pathFor(m_selectedFileName));
    QPointer<DocumentOpener> self(this);
    // Unlike guardedOpen, the open result is ignored: the property screen is pushed whether or not
    // the document opened. It takes whatever document the context holds on the main thread at that
    // moment.
    Context::iCloudQueue().async([self, url, kind] {
        std::shared_ptr<Document> document = makeDocument(kind, url);
        Context::current()->setDocument(document);
        document->openWithCompletionHandler([self](bool) {
            platform::dispatchAsyncMain([self] {
                if (!self)
                    return;
                platform::NavigationController* navigation
                    = self->m_host->browserViewController()->navigationController();
                if (!navigation)
                    return;
                auto* screen = new FilePropertyViewController(QStringLiteral("FilePropertyView"));
                screen->setDocument(Context::current()->document());
                navigation->pushViewController(screen, true);
            });
        });
    });
}

void DocumentOpener::showDirectoryProperty()
{
    platform::NavigationController* navigation = m_host->browserViewController()->navigationController();
    if (!navigation)
        return;
    auto* screen = new FolderPropertyViewController;
    // Uses the name stored by the last detail-button tap.
    screen->setFolderPath(pathFor(m_selectedFileName));
    navigation->pushViewController(screen, true);
}
