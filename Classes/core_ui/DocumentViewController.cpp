/*
 * Supplies the shared behaviour of the document editors: it holds the edited document and offers
 * the three ways out, which are save (close, then leave), save as (push the file property screen)
 * and discard (revert, close, then leave). It also offers a save in place and a save for shutdown
 * that keep the editor open. Closing, saving, reverting and opening run on the document queue,
 * either blocking (sync) or queued, and their results come back on the main thread. A QPointer to
 * the screen lets that later work skip the screen once it is gone while still showing alerts. A
 * failed save asks about an outside change when that was the cause, and otherwise offers Save As…
 * or Discard, with a retry function handed through for the Overwrite answer.
 */
#include "DocumentViewController.h"

#include <utility>

#include <QCoreApplication>
#include <QPointer>
#include <QShortcut>

#include "FilePropertyViewController.h"
#include "core/Context.h"
#include "core/Localization.h"
#include "document/Document.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/MainHandBack.h"
#include "ui/AlertView.h"
#include "ui/BarButtonItem.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"

DocumentViewController::DocumentViewController(std::shared_ptr<Document> document, QObject* parent)
    : platform::ViewController(parent)
    , m_document(std::move(document))
{
}

DocumentViewController::~DocumentViewController() = default;

void DocumentViewController::resetEditingContext()
{
    // The prompt is read before setCurrent(nullptr), which replaces the context it lives in; a
    // null prompt is not carried over, but an empty non-null one is.
    const QString prompt = Context::current()->promptMessage();
    Context::setCurrent(nullptr);
    if (!prompt.isNull())
        Context::current()->setPromptMessage(prompt);
}

void DocumentViewController::saveClicked()
{
    save();
}

void DocumentViewController::installEditorKeys(platform::BarButtonItem* back)
{
    navigationItem()->setEscapeItem(back);
    // Typing in a field of the bar (the sheet's cell field) saves as well.
    for (QWidget* place : {view(), navigationItem()->titleView()}) {
        if (!place)
            continue;
        auto* shortcut = new QShortcut(QKeySequence::Save, place);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { saveKeyPressed(); });
    }
}

void DocumentViewController::setDocument(std::shared_ptr<Document> document)
{
    m_document = std::move(document);
}

void DocumentViewController::save()
{
    // The local copy keeps the document alive through the queued work even if setDocument()
    // replaces it meanwhile.
    std::shared_ptr<Document> document = m_document;
    if (!document) {
        leave();
        return;
    }
    QPointer<DocumentViewController> self(this);
    // The application is the context: a failed save is told also once the screen is gone.
    platform::runThenOnMain(
        Context::iCloudQueue(), QCoreApplication::instance(),
        [document] {
            platform::Error error;
            const bool closed = document->close(&error);
            // After a failed close the document is reopened on the queue, so the editor stays on a
            // live document with its changes.
            if (!closed)
                document->reopenAfterFailedClose();
            return std::pair(closed, error);
        },
        [self, document](const std::pair<bool, platform::Error>& outcome) {
            const auto& [closed, error] = outcome;
            if (closed) {
                // A close that succeeds after the screen is gone needs nothing further.
                if (self)
                    self->leave();
                return;
            }
            // Leaving now would throw the edits away with the screen.
            if (!self) {
                showSaveFailedMessage(document->localizedName(), error);
                return;
            }
            // saveFailed() runs before the alert, so the editor takes input again whatever the
            // user answers; the retry goes through saveClicked(), which a subclass may override.
            self->saveFailed();
            self->showSaveFailure(error, [self] {
                if (self)
                    self->saveClicked();
            });
        });
}

bool DocumentViewController::saveInPlace()
{
    // storeEditsForSave() returning false stops here with nothing written; the editor has already
    // told the user why.
    if (!storeEditsForSave())
        return false;
    std::shared_ptr<Document> document = m_document;
    // With no document, or nothing unsaved, the result is true without any write.
    if (!document || !document->hasUnsavedChanges())
        return true;
    platform::Error error;
    bool saved = false;
    // sync blocks the main thread until the write on the document queue ends, which is why
    // capturing `saved` and `error` by reference is sound here.
    Context::iCloudQueue().sync([&] {
        saved = document->save(document->fileURL(), Document::SaveOperation::ForOverwriting, &error);
    });
    if (!saved) {
        QPointer<DocumentViewController> self(this);
        showSaveFailure(error, [self] {
            if (self)
                self->saveInPlace();
        });
    }
    return saved;
}

void DocumentViewController::showSaveFailure(const platform::Error& error, std::function<void()> retry)
{
    // The outside-change question needs a document to name; without one, the plain failure alert
    // names an empty file.
    if (error.is(platform::PlatformDocument::ChangedByAnotherProgram) && m_document) {
        askAboutOutsideChange(std::move(retry));
        return;
    }
    showSaveFailedAlert(m_document ? m_document->localizedName() : QString(), error);
}

bool DocumentViewController::checkOutsideChange(std::function<void()> proceed)
{
    // No document counts as unchanged, so the caller goes ahead.
    if (!m_document || !m_document->fileChangedByAnotherProgram())
        return true;
    askAboutOutsideChange(std::move(proceed));
    return false;
}

void DocumentViewController::askAboutOutsideChange(std::function<void()> retry)
{
    auto* alert = new platform::AlertView(
        QStringLiteral("“%1” was changed by another program.").arg(m_document->localizedName()),
        Localization::localizedString(
            QStringLiteral("Overwrite it with this version, or save this version under another name?")),
        nullptr, Localization::localizedString(QStringLiteral("Cancel")),
        {Localization::localizedString(QStringLiteral("Overwrite")),
            Localization::localizedString(QStringLiteral("Save As…"))},
        this);
    // Overwrite is the first button after Cancel, and Save As… is the one after it.
    const int overwrite = alert->firstOtherButtonIndex();
    alert->setDestructiveButtonIndex(overwrite);
    // The answer is for the document asked about, if the editor still has it.
    std::weak_ptr<Document> asked = m_document;
    alert->setButtonAction(overwrite, this, [this, asked, retry] {
        const std::shared_ptr<Document> document = asked.lock();
        if (!document || document != m_document)
            return;
        // The recorded outside change is forgotten before the retry, so the retried save can go
        // past it.
        document->forgetOutsideChanges();
        retry();
    });
    alert->setButtonAction(overwrite + 1, this, [this, asked] {
        if (asked.lock() == m_document)
            saveAs();
    });
    alert->show();
}

bool DocumentViewController::saveBeforeClosing()
{
    // This uses storeEdits(), not storeEditsForSave(), the way the Save entry does.
    if (!storeEdits())
        return false;
    std::shared_ptr<Document> document = m_document;
    // Nothing unsaved: nothing to write, nor to fail (a file only read may
    // lie where nothing can be written).
    if (!document || !document->hasUnsavedChanges())
        return true;
    platform::Error error;
    bool closed = false;
    // The close runs synchronously on the document queue, so the answer is known before the
    // application goes on closing.
    Context::iCloudQueue().sync([&] {
        closed = document->close(&error);
        if (!closed)
            document->reopenAfterFailedClose();
    });
    if (!closed) {
        QPointer<DocumentViewController> self(this);
        // The retry saves in place rather than closing again, so the document stays open in the
        // editor.
        showSaveFailure(error, [self] {
            if (self)
                self->saveInPlace();
        });
    }
    return closed;
}

FilePropertyViewController* DocumentViewController::saveAs()
{
    if (!m_document || !navigationController())
        return nullptr;
    auto* propertyScreen = new FilePropertyViewController(m_document, QStringLiteral("FilePropertyView"));
    propertyScreen->setDelegate(this);
    // Example: a document still marked new opens the screen with save type 0, and an existing file
    // opens it with 1.
    propertyScreen->setSaveType(m_document->isNewDocument() ? 0 : 1);
    navigationController()->pushViewController(propertyScreen, true);
    return propertyScreen;
}

void DocumentViewController::discard()
{
    std::shared_ptr<Document> document = m_document;
    if (!document) {
        leave();
        return;
    }
    // Read before the queued work, which may change the document.
    const bool isNew = document->isNewDocument();
    QPointer<DocumentViewController> self(this);
    Context::iCloudQueue().async([document, isNew, self] {
        // Read on the queue, in order with any work already queued for the document.
        const bool hadChanges = document->hasUnsavedChanges();
        auto finish = [document, isNew, hadChanges, self](bool closed) {
            // Only a new document that actually closed has its files removed: its companions
            // first, then the file itself.
            if (closed && isNew) {
                for (const QString& path : document->ownCompanionPaths())
                    platform::FileManager::removeItem(path);
                platform::FileManager::removeItem(document->filePath());
            }
            // From the close's completion; the alert shows also once the screen is gone.
            platform::dispatchAsyncMain([self, closed, hadChanges] {
                // The alert shows only when the close failed and there were changes to lose; the
                // editor leaves whether or not the close succeeded.
                if (!closed && hadChanges)
                    showCloseFailedAlert();
                if (self)
                    self->leave();
            });
        };
        if (!hadChanges) {
            document->closeWithCompletionHandler(finish);
            return;
        }
        document->revertToContentsOfURL(document->fileURL(), [document, finish](bool) {
            // A revert that could not read the file leaves the changes in
            // place; they are dropped so that the close writes nothing.
            document->updateChangeCount(platform::PlatformDocument::ChangeKind::Cleared);
            document->closeWithCompletionHandler(finish);
        });
    });
}

void DocumentViewController::replaceDocument(
    std::shared_ptr<Document> replacement, std::function<void(bool success)> completion)
{
    // The editor points at the replacement at once, before it is open; documentDidChange() waits
    // until the open has ended.
    setDocument(replacement);
    QPointer<DocumentViewController> self(this);
    Context::iCloudQueue().async([replacement, self, completion = std::move(completion)] {
        // From the open's completion; the caller's completion runs also once the screen is gone.
        replacement->openWithCompletionHandler([self, completion](bool opened) {
            platform::dispatchAsyncMain([self, completion, opened] {
                if (self)
                    self->documentDidChange();
                if (completion)
                    completion(opened);
            });
        });
    });
}

void DocumentViewController::leave()
{
    platform::NavigationController* navigation = navigationController();
    if (!navigation)
        return;
    const QList<platform::ViewController*> stack = navigation->viewControllers();
    const qsizetype index = stack.indexOf(this);
    // Example: with a stack of [list, editor, property screen] and the editor at index 1,
    // popToViewController(list) also drops the property screen above it. An editor at index 0 that
    // is not on top stays put.
    if (index == stack.size() - 1)
        navigation->popViewController(true);
    else if (index > 0)
        navigation->popToViewController(stack.at(index - 1), true);
}

namespace {

QString saveFailedMessage(const QString& fileName, const platform::Error& error)
{
    // The error of a failed write already names the file; any other failure
    // is told with the file's name.
    return !error.description.isEmpty() ? error.description
                                        : QStringLiteral("The file “%1” couldn’t be saved.").arg(fileName);
}

} // namespace

void DocumentViewController::showSaveFailedMessage(const QString& fileName, const platform::Error& error)
{
    // No parent is given, so this alert can still show after the editor is gone.
    auto* alert
        = new platform::AlertView(Localization::localizedString(QStringLiteral("An error has occured.")),
            saveFailedMessage(fileName, error), nullptr, Localization::localizedString(QStringLiteral("Ok")));
    alert->show();
}

void DocumentViewController::showSaveFailedAlert(const QString& fileName, const platform::Error& error)
{
    // The edits are only in the editor now: besides going back to them, the
    // user may put them elsewhere or let them go.
    auto* alert = new platform::AlertView(
        Localization::localizedString(QStringLiteral("An error has occured.")),
        saveFailedMessage(fileName, error), nullptr, Localization::localizedString(QStringLiteral("Cancel")),
        {Localization::localizedString(QStringLiteral("Save As…")),
            Localization::localizedString(QStringLiteral("Discard"))},
        this);
    // The buttons are indexed as Cancel 0, Save As… 1 and Discard 2; Discard is the destructive
    // one.
    alert->setDestructiveButtonIndex(2);
    alert->setButtonAction(1, this, [this] { saveAs(); });
    alert->setButtonAction(2, this, [this] { discard(); });
    alert->show();
}

void DocumentViewController::showCloseFailedAlert()
{
    // The alert carries a title and Ok only, with no message text.
    auto* alert
        = new platform::AlertView(Localization::localizedString(QStringLiteral("An error has occured.")),
            QString(), nullptr, Localization::localizedString(QStringLiteral("Ok")));
    alert->show();
}

platform::BarButtonItem* DocumentViewController::placeFileButton(std::function<void()> clicked)
{
    auto* item = new platform::BarButtonItem(
        QStringLiteral("File"), platform::BarButtonItem::Style::Plain,
        [clicked = std::move(clicked)](platform::BarButtonItem*) { clicked(); }, this);
    // The new item replaces whatever item was at the left of the bar; it is parented to this
    // screen, so it is freed with it.
    navigationItem()->setLeftBarButtonItem(item);
    return item;
}
