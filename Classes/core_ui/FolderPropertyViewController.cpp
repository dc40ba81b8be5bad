/*
 * Edits one folder. An empty m_folderPath means a new folder, and that choice decides both the
 * rows (no Move) and what Save does. loadView builds a PropertyTable with the name field and the
 * buttons. Save reads the name from m_lastTextField: a new name goes through createFolder under
 * Directory::currentDirectory(), and a rename moves the folder to a sibling path with
 * FileManager::moveItem. Move pushes a FolderPickerController whose handler calls folderPicked.
 * Every failure shows an alert and the screen stays open.
 */
#include "FolderPropertyViewController.h"

#include <QLineEdit>
#include <QPointer>

#include "EditableCell.h"
#include "FolderPickerController.h"
#include "PropertyTable.h"
#include "core/Directory.h"
#include "core/Localization.h"
#include "document/Document.h"
#include "foundation/FileManager.h"
#include "foundation/Paths.h"
#include "ui/AlertView.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"

using platform::Paths::join;
using platform::Paths::lastComponent;

namespace {

// Every alert on this screen is a title, a message and a single button.
void showFolderAlert(const QString& title, const QString& message, const QString& button)
{
    (new platform::AlertView(title, message, nullptr, button))->show();
}

void showInvalidNameAlert()
{
    showFolderAlert(
        localized("Invalid Filename"), localized("Please enter a valid filename"), localized("Ok"));
}

} // namespace

FolderPropertyViewController::FolderPropertyViewController(QObject* parent)
    : platform::ViewController(parent)
{
    setTitle(localized("Folder"));
}

FolderPropertyViewController::~FolderPropertyViewController() = default;

void FolderPropertyViewController::setFolderPath(const QString& path)
{
    m_folderPath = path;
    // Before the view loads the cell does not exist; fillTable reads m_folderPath at that point,
    // so a path set early still appears in the field.
    if (m_fileNameCell)
        m_fileNameCell->textField()->setText(lastComponent(path));
}

PropertyTable* FolderPropertyViewController::propertiesTable()
{
    // view() runs loadView on first use, so m_table exists after this call.
    view();
    return m_table;
}

QLineEdit* FolderPropertyViewController::lastTextField() const
{
    return m_lastTextField;
}

EditableCell* FolderPropertyViewController::fileNameCell()
{
    view();
    return m_fileNameCell;
}

void FolderPropertyViewController::loadView()
{
    m_table = new PropertyTable(this);
    setView(m_table->tableView());
    fillTable();
}

void FolderPropertyViewController::fillTable()
{
    const int nameSection = m_table->addSection(QStringLiteral("Folder Name:"));
    m_fileNameCell = m_table->addEditableRow(
        nameSection, QStringLiteral("fileNameCell"), [this] { textFieldDidBeginEditing(); },
        [this] {
            // Return in the name is the Save button.
            textFieldShouldReturn();
            saveClicked();
        });
    m_lastTextField = m_fileNameCell->textField();
    // A new folder proposes the localized "New Folder"; an existing one shows its last path
    // component.
    m_lastTextField->setText(isNewFolder() ? localized("New Folder") : lastComponent(m_folderPath));

    const int options = m_table->addSection(QStringLiteral("Options:"));
    // Ending the editing first makes m_lastTextField point at the name field, so saveClicked reads
    // the name as typed.
    m_table->addButtonRow(options, localized("Save"), [this] {
        textFieldShouldReturn();
        saveClicked();
    });
    // Move is offered only for an existing folder; folderPicked also refuses a new one.
    if (!isNewFolder())
        m_table->addButtonRow(options, localized("Move"), [this] { moveClicked(); });
    m_table->addButtonRow(options, localized("Cancel"), [this] { cancelClicked(); });
}

void FolderPropertyViewController::viewDidAppear(bool animated)
{
    platform::ViewController::viewDidAppear(animated);
    // The name is what the screen is for: typing replaces it.
    if (m_fileNameCell) {
        m_fileNameCell->textField()->setFocus(Qt::OtherFocusReason);
        m_fileNameCell->textField()->selectAll();
    }
}

void FolderPropertyViewController::textFieldDidBeginEditing()
{
    if (m_fileNameCell)
        m_lastTextField = m_fileNameCell->textField();
}

bool FolderPropertyViewController::textFieldShouldReturn()
{
    if (m_fileNameCell)
        m_lastTextField = m_fileNameCell->textField();
    if (m_lastTextField)
        m_lastTextField->clearFocus();
    return true;
}

void FolderPropertyViewController::pop()
{
    PropertyTable::popScreen(this);
}

void FolderPropertyViewController::cancelClicked()
{
    pop();
}

void FolderPropertyViewController::saveClicked()
{
    // With no field the name is empty, which for a new folder just closes the screen.
    const QString name = m_lastTextField ? m_lastTextField->text() : QString();
    if (isNewFolder()) {
        if (name.isEmpty()) {
            pop();
            return;
        }
        createFolder(name);
        return;
    }
    // An unchanged name touches nothing on disk: "/docs/Work" saved as "Work" simply pops.
    if (name == lastComponent(m_folderPath)) {
        pop();
        return;
    }
    if (!Directory::isValidFilename(name)) {
        showInvalidNameAlert();
        return;
    }
    // The rename stays in the same parent: "/docs/Work" saved as "Projects" becomes
    // "/docs/Projects". A failed move leaves the screen open with the alert.
    const QString target = join(platform::Paths::deletingLastComponent(m_folderPath), name);
    if (!platform::FileManager::moveItem(m_folderPath, target)) {
        showFolderAlert(localized("Error saving folder"),
            localized("Please check a folder with the same name doesn't exist."), localized("OK"));
        return;
    }
    // The path is updated before popping so that folderPath() reports where the folder now is.
    m_folderPath = target;
    pop();
}

void FolderPropertyViewController::createFolder(const QString& name)
{
    // Each part of a nested name must be a name of its own.
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString& part : parts) {
        if (!Directory::isValidFilename(part)) {
            showInvalidNameAlert();
            return;
        }
    }
    // The new folder goes into whatever folder is current; an empty current folder gets the error
    // alert instead.
    const QString folder = Directory::currentDirectory();
    const QString path = join(folder, name);
    bool isDirectory = false;
    // An existing directory of that name counts as done: the screen pops and no marker is written
    // into it.
    if (platform::FileManager::fileExists(path, &isDirectory) && isDirectory) {
        // The existing folder and what it holds stay as they are.
        pop();
        return;
    }
    platform::Error error;
    if (folder.isEmpty() || !platform::FileManager::createDirectory(path, true, &error)) {
        showFolderAlert(localized("Error saving folder"), error.description, localized("OK"));
        return;
    }
    // The marker keeps the new folder from being empty; never written over.
    auto marker = std::make_shared<Document>(QUrl::fromLocalFile(join(path, QStringLiteral(".empty"))));
    // The save completes later, by which time the screen may be gone; the guard skips the pop in
    // that case.
    QPointer<FolderPropertyViewController> self(this);
    marker->saveToURL(
        marker->fileURL(), platform::PlatformDocument::SaveOperation::ForCreatingNew, [self, marker](bool) {
            if (self)
                self->pop();
        });
}

void FolderPropertyViewController::moveClicked()
{
    platform::NavigationController* navigation = navigationController();
    // Without a navigation controller the picker cannot be pushed, so Move does nothing.
    if (!navigation)
        return;
    auto* picker = new FolderPickerController(QStringLiteral("FolderPickerView"));
    QPointer<FolderPropertyViewController> self(this);
    // The handler holds only a guarded pointer, so a pick made after this screen is gone reaches
    // nothing.
    picker->setFolderPickedHandler([self](const QString& folder) {
        if (self)
            self->folderPicked(folder);
    });
    // The picker leaves out the folder's present parent: for "/docs/Work/Sub" that is
    // "/docs/Work".
    picker->setFolderPath(platform::Paths::deletingLastComponent(m_folderPath));
    navigation->pushViewController(picker, true);
}

void FolderPropertyViewController::folderPicked(const QString& destination)
{
    // Picking the folder itself is ignored, because the picker excludes only the parent and not
    // the folder.
    if (destination == m_folderPath || isNewFolder())
        return;
    // The folder keeps its name under the new parent: "/docs/Work" into "/docs/Archive" becomes
    // "/docs/Archive/Work".
    const QString target = join(destination, lastComponent(m_folderPath));
    platform::Error error;
    if (!platform::FileManager::moveItem(m_folderPath, target, &error)) {
        // A name already taken at the destination gets its own alert; any other error shows its
        // description as the title.
        if (error.is(platform::FileManager::FileExists)) {
            showFolderAlert(localized("Folder already exists at destination"),
                localized("The folder has not been moved as another folder with the same name already exists "
                          "in the desitnation folder."),
                localized("Ok"));
        } else {
            showFolderAlert(error.description, QString(), localized("Ok"));
        }
        return;
    }
    // The screen stays on the moved folder, so a later Save renames it at its new place.
    m_folderPath = target;
}
