/*
 * Turns taps in the file browser into screens. Archives get an unzip sheet, folders a new browser,
 * and other files are opened by their document kind and pushed onto the host's navigation
 * controller. Documents with a class are read on the iCloud queue and shown from the main thread,
 * and a text document may be shown early, from its first part, while the rest is still read.
 * m_isLoadingFile keeps a second document load from starting. m_heldKeys holds typing from the
 * start of an open until the new screen appears or the open fails. Callers start the spinner;
 * push, openFailed or the unzip completion stop it.
 */
#include "DocumentOpener.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include "DirectoryViewController.h"
#include "DocumentScreens.h"
#include "HeldKeys.h"
#include "app/DocumentOpenerHost.h"
#include "core/Context.h"
#include "core/Directory.h"
#include "core/File.h"
#include "core/Localization.h"
#include "core/TextDocument.h"
#include "core/ZipExtractor.h"
#include "core_ui/FilePropertyViewController.h"
#include "core_ui/FolderPropertyViewController.h"
#include "core_ui/MainScreen.h"
#include "document/Document.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Log.h"
#include "foundation/MainHandBack.h"
#include "foundation/Paths.h"
#include "ui/ActionSheet.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/AlertView.h"
#include "ui/NavigationController.h"
#include "ui/ViewController.h"
#include "viewers/PaintViewController.h"
#include "viewers/PhotoEditorViewController.h"

namespace {

// The delay, in milliseconds, before a property screen is shown after its accessory tap.
constexpr int kPropertyDelayMs = 10;

} // namespace

DocumentOpener::DocumentOpener(DocumentOpenerHost* host, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_heldKeys(new HeldKeys(this))
{
}

DocumentOpener::~DocumentOpener() = default;

QString DocumentOpener::pathFor(const QString& name) const
{
    // Every name given to this class is relative to the folder the host is currently showing.
    return platform::Paths::join(m_host->directoryPath(), name);
}

void DocumentOpener::startSpinner()
{
    // The host may have no spinner. Starting, stopping and querying it all tolerate that case.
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
    // Without a spinner this reports false, so accessoryButtonTapped is never blocked.
    return spinner && spinner->isAnimating();
}

void DocumentOpener::didSelectItem(const QString& name, const File& item)
{
    // Items not yet downloaded ignore the tap entirely: no spinner starts and the row is not
    // deselected here.
    if (!item.isDownloaded())
        return;
    bool isFolder = false;
    // When the path does not exist, isFolder stays false and the name alone decides the action.
    platform::FileManager::fileExists(pathFor(name), &isFolder);
    switch (DocumentKinds::tapAction(name, isFolder)) {
    case TapAction::Unzip:
        showUnzipSheet(name);
        return;
    case TapAction::EnterFolder:
        enterFolder(name);
        return;
    default:
        startSpinner();
        // Only this branch starts the spinner. The unzip path starts its own once the user
        // confirms.
        open(name, DocumentKinds::kindForName(name));
        return;
    }
}

void DocumentOpener::openHandedInFile(const QString& name)
{
    // No spinner is started here; push or openFailed still stop it.
    open(name, DocumentKinds::handedInKindForName(name));
}

void DocumentOpener::enterFolder(const QString& name)
{
    platform::NavigationController* navigation = m_host->browserViewController()->navigationController();
    if (!navigation)
        return;
    const QString path = pathFor(name);
    // The process-wide current directory is changed before the new browser is pushed, even though
    // the browser is also given the path directly.
    Directory::setCurrentDirectory(path);
    auto* browser = new DirectoryViewController;
    browser->setSideMenuDelegate(m_host->sideMenuDelegate());
    browser->setDirectoryPath(path);
    navigation->pushViewController(browser, true);
}

void DocumentOpener::showUnzipSheet(const QString& name)
{
    auto* sheet
        = new platform::ActionSheet(name, nullptr, Localization::localizedString(QStringLiteral("Cancel")),
            QString(), {Localization::localizedString(QStringLiteral("Unzip"))});
    const QString archivePath = pathFor(name);
    // The full archive path is captured now, so the unzip still targets this folder if the browser
    // moves on before the button is tapped.
    sheet->setButtonAction(sheet->firstOtherButtonIndex(), this, [this, archivePath] { unzip(archivePath); });
    // Cancelling only clears the row selection; nothing is unzipped.
    sheet->setButtonAction(sheet->cancelButtonIndex(), this, [this] { m_host->deselectSelectedRow(true); });
    sheet->showInView(m_host->browserViewController()->view());
}

void DocumentOpener::unzip(const QString& archivePath)
{
    // Large archives take a while: the screen stays responsive meanwhile.
    const QString folder = m_host->directoryPath();
    // The folder is read here, on the main thread, before the work moves to the global queue.
    startSpinner();
    const QString name = platform::Paths::lastComponent(archivePath);
    platform::runThenOnMain(
        platform::DispatchQueue::global(), this,
        [archivePath, folder, name] {
            platform::Error error;
            ZipExtractor::Outcome outcome;
            // extractArchive fills error only on failure and outcome with counts: extracted, kept
            // (items that already existed) and leftOut.
            const bool unzipped = ZipExtractor::extractArchive(archivePath, folder, &error, &outcome);
            if (!unzipped)
                qCWarning(lcCore) << "Unzipping stopped:" << error.description;
            // An unzip that made nothing, or left something out, says so: a
            // damaged archive, names that were all taken, entries it can't make.
            QStringList message;
            // Picks the message. A failure gives the error. If nothing was extracted but some
            // items were kept and none left out, it says all exist. Left-out entries are always
            // described.
            if (!unzipped)
                message << error.description;
            else if (outcome.extracted == 0 && outcome.kept > 0 && outcome.leftOut.isEmpty())
                message << QStringLiteral(
                    "Every item of “%1” already exists in this folder; nothing was replaced.")
                               .arg(name);
            if (!outcome.leftOut.isEmpty())
                message << ZipExtractor::describeLeftOut(outcome.leftOut);
            // For example, extracted 3 with 1 left out gives "Some items ... left out"; extracted
            // 0 with 5 kept gives "couldn't be unzipped" with the "already exists" line.
            const QString title = outcome.extracted > 0
                ? QStringLiteral("Some items of “%1” were left out.").arg(name)
                : QStringLiteral("“%1” couldn’t be unzipped.").arg(name);
            // An empty list means there is nothing to report. Otherwise the list always holds
            // exactly two entries, title and message, which the main-thread handler indexes.
            return message.isEmpty() ? QStringList() : QStringList {title, message.join(QLatin1Char('\n'))};
        },
        [this](const QStringList& alert) {
            // Whatever the outcome, the spinner stops and the table is reloaded so any new items
            // appear.
            stopSpinner();
            m_host->updateDirectoryTableView();
            if (!alert.isEmpty()) {
                (new platform::AlertView(
                     alert[0], alert[1], nullptr, Localization::localizedString(QStringLiteral("Ok"))))
                    ->show();
            }
        });
}

void DocumentOpener::open(const QString& name, const DocumentKind& kind)
{
    // Checked before any reading starts. The row is cleared and the spinner stopped here because
    // no screen will follow.
    if (platform::Paths::hasUndecodableBytes(pathFor(name))) {
        // The readers and players would reach another file by its name.
        m_host->deselectSelectedRow(false);
        stopSpinner();
        auto* alert = new platform::AlertView(Localization::localizedString(QStringLiteral("Error")),
            QStringLiteral("“%1” can’t be opened because its name is not valid text. Rename it first.")
                .arg(platform::Paths::displayName(name)),
            nullptr, Localization::localizedString(QStringLiteral("Ok")));
        alert->show();
        return;
    }
    const QUrl url = QUrl::fromLocalFile(pathFor(name));
    // The factory comes from the kind's action, not from the kind's own makeScreen.
    auto makeScreen = DocumentScreens::screen(kind.action);
    // What is typed from now on is for the document's screen.
    if (platform::ViewController* browser = m_host->browserViewController())
        m_heldKeys->hold(browser->view()->window());
    // URL-only kinds skip the loading guard and are pushed at once; endsLoading is false because
    // they never set the flag.
    if (!kind.documentClass) {
        push([makeScreen, url] { return makeScreen(nullptr, url); }, false);
        return;
    }
    // A second document tap during a load is ignored, so only one document is read on the queue at
    // a time.
    if (m_isLoadingFile)
        return;
    m_isLoadingFile = true;
    const DocumentClass documentClass = *kind.documentClass;
    // Whether the screen was asked for before the open ended, and whether
    // the open then failed (on the main thread only).
    struct Early
    {
        bool shown = false;
        bool failed = false;
    };
    // Shared by the first-part handler, the early screen factory and the completion. All of them
    // touch it only on the main thread.
    auto early = std::make_shared<Early>();
    QPointer<DocumentOpener> self(this);
    // The result is not waited for: the main thread may itself be waiting
    // for this queue.
    platform::runThenOnMain(
        Context::iCloudQueue(), this,
        [url, documentClass, self, makeScreen, early] {
            // The context's modified flag is cleared and the new document made current before it
            // is read, on the same queue.
            Context::current()->setModified(false);
            std::shared_ptr<Document> document = DocumentKinds::makeDocument(documentClass, url);
            Context::current()->setDocument(document);
            // Only text documents report their first part. Other classes are shown once the whole
            // open has ended.
            if (const auto text = std::dynamic_pointer_cast<TextDocument>(document)) {
                std::weak_ptr<Document> weak = document;
                // Handed back from the middle of the open: the rest is read meanwhile.
                text->setFirstPartHandler([self, weak, url, makeScreen, early] {
                    platform::dispatchAsyncMain(self, [self, weak, url, makeScreen, early] {
                        early->shown = true;
                        self->push(
                            [weak, url, makeScreen, early]() -> platform::ViewController* {
                                const std::shared_ptr<Document> shown = weak.lock();
                                // The screen is built only if the document still lives and the
                                // open has not already failed. A null result makes push drop the
                                // held keys.
                                return shown && !early->failed ? makeScreen(shown, url) : nullptr;
                            },
                            false);
                    });
                });
            }
            // Opened in place, on this queue, for the reader's reason of a failure.
            platform::Error error;
            // The error records the reader's reason for a failure, and openFailed shows it.
            const bool opened = document->open(&error);
            return std::make_tuple(document, opened, error);
        },
        [this, url, makeScreen, early](
            const std::tuple<std::shared_ptr<Document>, bool, platform::Error>& result) {
            const std::shared_ptr<Document> document = std::get<0>(result);
            // A screen was already pushed early, so no second one follows. Only the flag is
            // cleared and any failure reported; the recorded failure also stops a screen not yet
            // built.
            if (early->shown) {
                m_isLoadingFile = false;
                early->failed = !std::get<1>(result);
                if (early->failed)
                    openFailed(document, std::get<2>(result));
                return;
            }
            // The normal path: the screen is pushed only after a successful read, and that push
            // clears the loading flag.
            if (std::get<1>(result))
                push([document, url, makeScreen] { return makeScreen(document, url); }, true);
            else
                openFailed(document, std::get<2>(result));
        });
}

void DocumentOpener::openFailed(const std::shared_ptr<Document>& document, const platform::Error& error)
{
    qCWarning(lcCore).noquote() << "Could not open" << document->localizedName() << error.description;
    // No screen holds the document, so nothing can save it over the file.
    std::shared_ptr<Context> context = Context::current();
    // The context is cleared only if it still holds this document, not one made current since.
    if (context->document() == document)
        context->setDocument(nullptr);
    m_host->deselectSelectedRow(false);
    stopSpinner();
    m_isLoadingFile = false;
    m_heldKeys->drop();
    // The reader's reason follows the general message.
    QString message = Localization::localizedString(QStringLiteral("The document could not be opened."));
    // For example, the message reads "The document could not be opened." followed by a blank line
    // and the reader's reason; with no reason, the line stands alone.
    if (!error.description.isEmpty())
        message += QStringLiteral("\n\n") + error.description;
    auto* alert = new platform::AlertView(Localization::localizedString(QStringLiteral("Error")), message,
        nullptr, Localization::localizedString(QStringLiteral("Ok")));
    alert->show();
}

void DocumentOpener::push(std::function<platform::ViewController*()> makeScreen, bool endsLoading)
{
    QPointer<DocumentOpener> self(this);
    // finish may run later, from the side menu's completion, so it checks that the opener still
    // exists before touching it.
    auto finish = [self, makeScreen = std::move(makeScreen), endsLoading] {
        if (!self)
            return;
        if (endsLoading)
            self->m_isLoadingFile = false;
        self->m_host->deselectSelectedRow(false);
        self->stopSpinner();
        platform::ViewController* browser = self->m_host->browserViewController();
        platform::NavigationController* navigation = browser ? browser->navigationController() : nullptr;
        // Without a navigation controller the factory is never called, so no screen is built and
        // the held keys are dropped.
        platform::ViewController* screen = navigation ? makeScreen() : nullptr;
        if (!screen) {
            self->m_heldKeys->drop();
            return;
        }
        // The keys typed meanwhile go to the screen once it is on show; to
        // nothing when it goes before.
        HeldKeys* keys = self->m_heldKeys;
        // Shared by the appeared and destroyed handlers, so keys are dropped on destruction only
        // if the screen never appeared.
        auto shown = std::make_shared<bool>(false);
        // A single-shot connection releases the held keys once, on the first appearance; later
        // appearances do nothing.
        connect(
            screen, &platform::ViewController::appeared, keys,
            [keys, shown] {
                *shown = true;
                keys->release();
            },
            Qt::SingleShotConnection);
        connect(screen, &QObject::destroyed, keys, [keys, shown] {
            if (!*shown)
                keys->drop();
        });
        navigation->pushViewController(screen, true);
    };
    // The side menu is hidden first, and the screen is pushed only from its completion.
    if (MainScreen* main = m_host->sideMenuDelegate())
        main->hideLeftViewWithCompletionHandler([finish](bool) { finish(); });
    else
        finish();
}

void DocumentOpener::showKind(TapAction action, const std::shared_ptr<Document>& document)
{
    // With no document the screen factory gets an empty URL.
    const QUrl url = document ? document->fileURL() : QUrl();
    auto makeScreen = DocumentScreens::screen(action);
    push([makeScreen, document, url] { return makeScreen(document, url); }, true);
}

void DocumentOpener::showSpreadsheet(const std::shared_ptr<Document>& document)
{
    showKind(TapAction::Spreadsheet, document);
}

void DocumentOpener::showTextDocument(const std::shared_ptr<Document>& document)
{
    showKind(TapAction::TextDocument, document);
}

void DocumentOpener::showDocument(const std::shared_ptr<Document>& document)
{
    // Every generic document is shown with the text document's screen.
    showTextDocument(document);
}

void DocumentOpener::showPhotoDocument(const std::shared_ptr<Document>& document)
{
    showKind(TapAction::PhotoDocument, document);
}

void DocumentOpener::showSoundDocument(const std::shared_ptr<Document>& document)
{
    showKind(TapAction::SoundDocument, document);
}

void DocumentOpener::showPaintDocument(const std::shared_ptr<Document>& document)
{
    // The paint screen is built directly, not through a kind's factory.
    push([document] { return new PaintViewController(document); }, true);
}

void DocumentOpener::showLibraryPhoto(const std::shared_ptr<Document>& document)
{
    platform::NavigationController* navigation = m_host->browserViewController()->navigationController();
    if (navigation) {
        // Unlike push, the side menu is not hidden and no held keys are handled here.
        auto* editor = new PhotoEditorViewController(document);
        editor->setPickerType(0);
        navigation->pushViewController(editor, true);
    }
    // The loading flag, spinner and selection are reset even when there is no navigation
    // controller and nothing was pushed.
    m_isLoadingFile = false;
    stopSpinner();
    m_host->deselectSelectedRow(false);
}

void DocumentOpener::accessoryButtonTapped(const QString& name)
{
    // The running spinner doubles as a guard: a second accessory tap while one is pending is
    // ignored.
    if (isSpinning())
        return;
    startSpinner();
    // Stored for the timer-run methods below, which read the name instead of taking it as an
    // argument.
    m_selectedFileName = name;
    const bool folder = DocumentKinds::showsFolderProperty(name, QFileInfo(pathFor(name)).isDir());
    // The decision whether to show a folder screen is made now; the screen itself is shown from
    // the timer, after this call returns.
    QTimer::singleShot(kPropertyDelayMs, this, [this, folder] {
        if (folder)
            showDirectoryProperty();
        else
            showDocumentProperty();
    });
}

void DocumentOpener::showDocumentProperty()
{
    const QUrl url = QUrl::fromLocalFile(pathFor(m_selectedFileName));
    // The document class is looked up from the stored name, so the property screen opens the file
    // as its own kind.
    const DocumentClass documentClass = DocumentKinds::documentClass(m_selectedFileName);
    QPointer<DocumentOpener> self(this);
    Context::iCloudQueue().async([self, url, documentClass] {
        std::shared_ptr<Document> document = DocumentKinds::makeDocument(documentClass, url);
        Context::current()->setDocument(document);
        // From the open's completion, wherever the document calls it.
        document->openWithCompletionHandler([self, document](bool) {
            platform::dispatchAsyncMain(self, [self, document] {
                platform::NavigationController* navigation
                    = self->m_host->browserViewController()->navigationController();
                if (!navigation)
                    return;
                // The property screen is given the view name "FilePropertyView".
                auto* screen = new FilePropertyViewController(document, QStringLiteral("FilePropertyView"));
                navigation->pushViewController(screen, true);
            });
        });
    });
}

void DocumentOpener::showDirectoryProperty()
{
    // With no navigation controller nothing is shown.
    platform::NavigationController* navigation = m_host->browserViewController()->navigationController();
    if (!navigation)
        return;
    auto* screen = new FolderPropertyViewController;
    screen->setFolderPath(pathFor(m_selectedFileName));
    navigation->pushViewController(screen, true);
}
