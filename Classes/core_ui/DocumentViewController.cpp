#include "DocumentViewController.h"

#include <QPointer>
#include <QShortcut>

#include "FilePropertyViewController.h"
#include "core/Context.h"
#include "core/Localization.h"
#include "document/Document.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "ui/AlertView.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"

DocumentViewController::DocumentViewController(QObject* parent)
    : platform::ViewController(parent)
    , m_document(Context::current()->document())
{
}

DocumentViewController::~DocumentViewController() = default;

void DocumentViewController::resetEditingContext()
{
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
    auto* shortcut = new QShortcut(QKeySequence::Save, view());
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] { saveClicked(); });
}

void DocumentViewController::setDocument(std::shared_ptr<Document> document)
{
    m_document = std::move(document);
}

void DocumentViewController::save()
{
    std::shared_ptr<Document> document = m_document;
    if (!document) {
        leave();
        return;
    }
    QPointer<DocumentViewController> self(this);
    Context::iCloudQueue().async([document, self] {
        platform::Error error;
        const bool closed = document->close(&error);
        if (!closed)
            document->reopenAfterFailedClose();
        platform::dispatchAsyncMain([self, document, closed, error] {
            if (closed) {
                if (self)
                    self->leave();
                return;
            }
            // Leaving now would throw the edits away with the screen.
            if (!self) {
                showSaveFailedMessage(document->localizedName(), error);
                return;
            }
            self->showSaveFailedAlert(document->localizedName(), error);
            self->saveFailed();
        });
    });
}

bool DocumentViewController::saveBeforeClosing()
{
    if (!storeEdits())
        return false;
    std::shared_ptr<Document> document = m_document;
    // Nothing unsaved: nothing to write, nor to fail (a file only read may
    // lie where nothing can be written).
    if (!document || !document->hasUnsavedChanges())
        return true;
    platform::Error error;
    bool closed = false;
    Context::iCloudQueue().sync([&] {
        closed = document->close(&error);
        if (!closed)
            document->reopenAfterFailedClose();
    });
    if (!closed)
        showSaveFailedAlert(document->localizedName(), error);
    return closed;
}

FilePropertyViewController* DocumentViewController::saveAs()
{
    if (!m_document || !navigationController())
        return nullptr;
    auto* propertyScreen = new FilePropertyViewController(QStringLiteral("FilePropertyView"));
    propertyScreen->setDocument(m_document);
    propertyScreen->setDelegate(this);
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
        const bool hadChanges = document->hasUnsavedChanges();
        auto finish = [document, isNew, hadChanges, self](bool closed) {
            if (closed && isNew) {
                for (const QString& path : document->ownCompanionPaths())
                    platform::FileManager::removeItem(path);
                platform::FileManager::removeItem(document->filePath());
            }
            platform::dispatchAsyncMain([self, closed, hadChanges] {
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
    setDocument(replacement);
    QPointer<DocumentViewController> self(this);
    Context::iCloudQueue().async([replacement, self, completion = std::move(completion)] {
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
    alert->setDestructiveButtonIndex(2);
    alert->setButtonAction(1, this, [this] { saveAs(); });
    alert->setButtonAction(2, this, [this] { discard(); });
    alert->show();
}

void DocumentViewController::showCloseFailedAlert()
{
    auto* alert
        = new platform::AlertView(Localization::localizedString(QStringLiteral("An error has occured.")),
            QString(), nullptr, Localization::localizedString(QStringLiteral("Ok")));
    alert->show();
}
