/*
 * Shows one open document's properties: its file name in an editable row with the size beneath,
 * rows to save, move or cancel, e-mail and upload buttons, and a share button with a one-time tip.
 * Saves and moves do their file work on Context::iCloudQueue() through runThenOnMain, whose queued
 * work hands the main thread a result or a ScreenAnswer to apply to the screen. A file with a new
 * path goes to the editor delegate through documentUrlChangedTo, and the screen pops once the
 * editor has reopened it. Accessors needing widgets call view() first, so loadView has built them.
 */
#include "FilePropertyViewController.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "DocumentMail.h"
#include "DocumentPrinter.h"
#include "EditableCell.h"
#include "FolderPickerController.h"
#include "PropertyTable.h"
#include "TutorialView.h"
#include "core/CompanionFiles.h"
#include "core/Configuration.h"
#include "core/Context.h"
#include "core/Directory.h"
#include "core/DocumentControllerDelegate.h"
#include "core/Localization.h"
#include "core/PhotoDocument.h"
#include "core/SoundDocument.h"
#include "core/TextDocument.h"
#include "core_ui/MainScreen.h"
#include "document/Document.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/HiddenTemporary.h"
#include "foundation/Log.h"
#include "foundation/MainHandBack.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "spreadsheet/Spreadsheet.h"
#include "ui/AlertView.h"
#include "ui/Alpha.h"
#include "ui/BarButtonItem.h"
#include "ui/DocumentInteractionController.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"
#include "ui/TableView.h"
#include "ui/View.h"

using platform::FileManager;
using platform::Paths::join;
using platform::Paths::pathExtension;

namespace {

// What a save's queued work leaves the screen to do, handed back on the main thread.
using ScreenAnswer = std::function<void(FilePropertyViewController&)>;

constexpr int kTipFadeInMs = 2000;
constexpr int kTipFadeOutMs = 500;
// The strip under the table that holds the e-mail and upload buttons; the table gets the root
// height minus this, and each button sits 8 px inside it and is 36 px tall.
constexpr int kButtonBarHeight = 52;

// Shows at once on the calling thread, so the queued save and move work uses showAlertOnMain
// instead.
void showAlert(const QString& title, const QString& message, const QString& button)
{
    (new platform::AlertView(title, message, nullptr, button))->show();
}

// Alerts may be asked for on the document queue; they show on the main thread.
void showAlertOnMain(const QString& title, const QString& message, const QString& button)
{
    // No context: the alert shows also once the screen has gone.
    platform::dispatchAsyncMain([title, message, button] { showAlert(title, message, button); });
}

// A free hidden name beside `path` for a copy of what is there.
QString hiddenCopyPath(const QString& path)
{
    // The loop ends only when pathBeside gives a name with nothing at it, so the copy never lands
    // on an existing file.
    QString candidate;
    do {
        candidate = platform::HiddenTemporary::pathBeside(path, QStringLiteral("original"));
    } while (FileManager::fileExists(candidate));
    return candidate;
}

// Keeps what is at `path` under a hidden name until the path is free again:
// restore() then puts it back, never over anything; otherwise the copy goes.
// A copy that cannot be made (a full disk) leaves failed() true and its
// reason in error().
class KeptContent
{
public:
    // With nothing at the path, no copy is made and failed() stays false, so restore and discard
    // do nothing. A failed copy leaves m_copy empty as well.
    explicit KeptContent(const QString& path)
        : m_path(path)
    {
        if (!FileManager::fileExists(path))
            return;
        const QString copy = hiddenCopyPath(path);
        if (FileManager::copyItem(path, copy, &m_error))
            m_copy = copy;
        else
            m_failed = true;
    }

    bool failed() const { return m_failed; }
    const platform::Error& error() const { return m_error; }

    // If something has taken the path again, or the move back fails, the hidden copy is removed
    // instead, so it never outlives this call.
    void restore()
    {
        if (m_copy.isEmpty())
            return;
        if (FileManager::fileExists(m_path) || !FileManager::moveItem(m_copy, m_path))
            FileManager::removeItem(m_copy);
        // Clearing makes a second restore or discard do nothing.
        m_copy.clear();
    }

    void discard()
    {
        if (!m_copy.isEmpty())
            FileManager::removeItem(m_copy);
        m_copy.clear();
    }

private:
    QString m_path;
    QString m_copy;
    platform::Error m_error;
    bool m_failed = false;
};

// The content of `from` put into `to`, a new document of the same class.
void copyContent(const Document& from, Document& to)
{
    // Dispatches on the class of `from`; the static_casts of `to` hold only because callers make
    // `to` with makeDocumentOfSameClass. Rich text goes across as attributed text when there is
    // any, otherwise as plain text.
    if (const auto* text = dynamic_cast<const TextDocument*>(&from)) {
        auto& target = static_cast<TextDocument&>(to);
        if (text->isRichText() && text->attributedText())
            target.setAttributedText(text->attributedText());
        else
            target.setText(text->text());
    } else if (const auto* photo = dynamic_cast<const PhotoDocument*>(&from)) {
        static_cast<PhotoDocument&>(to).takePictureOf(*photo);
    } else {
        to.takeContentsOf(from);
    }
}

} // namespace

// The share button calls actionClicked. The table and name row are built later, in loadView.
FilePropertyViewController::FilePropertyViewController(std::shared_ptr<Document> document,
    const QString& layoutName, platform::MailComposer* mailComposer, QObject* parent)
    : platform::ViewController(parent)
    , m_layoutName(layoutName)
    , m_mailComposer(mailComposer)
    , m_document(std::move(document))
{
    setTitle(localized("Properties"));
    m_shareBarButtonItem = new platform::BarButtonItem(
        platform::BarButtonItem::SystemItem::Action, [this](platform::BarButtonItem*) { actionClicked(); },
        this);
    navigationItem()->setRightBarButtonItem(m_shareBarButtonItem);
}

FilePropertyViewController::~FilePropertyViewController()
{
    // Drops the share-request observers added in viewWillAppear, in case the screen goes without
    // disappearing first.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void FilePropertyViewController::setDocument(std::shared_ptr<Document> document)
{
    // reloadData does nothing until loadView has made the name row, so a document set earlier
    // shows once the view loads.
    m_document = std::move(document);
    reloadData();
}

void FilePropertyViewController::setPreferredFileExtension(const QString& extension)
{
    // Used by the next reloadData only, which then clears it.
    m_preferredFileExtension = extension;
    reloadData();
}

// Returns the shown name when there is one (non-null), otherwise the document's name with its
// extension swapped. Example: "Notes.txt" with preferred extension "rtf" gives "Notes.rtf"; with
// no preferred extension it gives "Notes.txt". reloadData clears the shown name first so that the
// document's name counts again.
QString FilePropertyViewController::proposedFileName() const
{
    if (!m_shownFileName.isNull())
        return m_shownFileName;
    if (!m_document)
        return QString();
    const QString name = m_document->localizedName();
    if (m_preferredFileExtension.isEmpty())
        return name;
    return platform::Paths::deletingPathExtension(name) + QLatin1Char('.') + m_preferredFileExtension;
}

platform::BarButtonItem* FilePropertyViewController::shareBarButtonItem() const
{
    return m_shareBarButtonItem;
}

TutorialView* FilePropertyViewController::tutorialView() const
{
    return m_tutorialView;
}

QPushButton* FilePropertyViewController::emailButton() const
{
    return m_emailButton;
}

QPushButton* FilePropertyViewController::uploadButton() const
{
    return m_uploadButton;
}

PropertyTable* FilePropertyViewController::propertiesTable()
{
    // Loads the view if needed, so the table exists before it is returned.
    view();
    return m_table;
}

EditableCell* FilePropertyViewController::fileNameCell()
{
    // Same as propertiesTable: loading the view creates the name row.
    view();
    return m_fileNameCell;
}

QLineEdit* FilePropertyViewController::nameField()
{
    EditableCell* cell = fileNameCell();
    return cell ? cell->textField() : nullptr;
}

void FilePropertyViewController::loadView()
{
    // Starts at 320×480; the table and buttons follow later sizes through their autoresizing masks
    // and the layout handler.
    auto* root = new platform::View;
    root->resize(320, 480);
    root->setBackgroundColor(Configuration::current().backgroundColor());
    setView(root);
    const int W = root->width();
    const int H = root->height();

    m_table = new PropertyTable(this);
    platform::TableView* table = m_table->tableView();
    table->setParent(root);
    // The table takes all but the bottom strip, which holds the two buttons.
    table->setGeometry(0, 0, W, H - kButtonBarHeight);
    platform::setAutoresizingMask(table, platform::FlexibleSize);
    // The name section's footer later shows the file size in bytes.
    m_nameSection = m_table->addSection(QStringLiteral("Filename:"));
    // Return in the name field runs the same steps as the Save row: add the kind's extension, then
    // save.
    m_fileNameCell = m_table->addEditableRow(m_nameSection, QStringLiteral("fileNameCell"), nullptr, [this] {
        // Return in the name is the Save button.
        textFieldShouldReturn();
        save();
    });
    const int options = m_table->addSection(QStringLiteral("Options:"));
    m_table->addButtonRow(options, localized("Save"), [this] {
        textFieldShouldReturn();
        save();
    });
    m_table->addButtonRow(options, localized("Move"), [this] { moveClicked(); });
    m_table->addButtonRow(options, localized("Cancel"), [this] { cancelClicked(); });

    // E-mail and upload: two buttons sharing the width under the table.
    const auto makeButton
        = [&](const char* objectName, const char* title, void (FilePropertyViewController::*action)()) {
              auto* button = new QPushButton(localized(title), root);
              button->setObjectName(QString::fromUtf8(objectName));
              connect(button, &QPushButton::clicked, this, action);
              return button;
          };
    m_emailButton = makeButton("emailButton", "Email", &FilePropertyViewController::emailClicked);
    m_uploadButton = makeButton("uploadButton", "Upload", &FilePropertyViewController::upload);
    // Splits the width into two equal buttons with 10 px margins. For a 320×480 root: half = (320
    // − 30) / 2 = 145, so e-mail sits at x = 10 and upload at x = 165, both at y = 436 and 36 px
    // tall. As the layout handler, it runs again on each resize.
    const auto placeButtons = [root, email = m_emailButton, upload = m_uploadButton] {
        const int half = (root->width() - 30) / 2;
        const int y = root->height() - kButtonBarHeight + 8;
        if (email)
            email->setGeometry(10, y, half, kButtonBarHeight - 16);
        if (upload)
            upload->setGeometry(20 + half, y, half, kButtonBarHeight - 16);
    };
    placeButtons();
    root->setLayoutHandler(placeButtons);

    Configuration& configuration = Configuration::current();
    // Shown only until actionClicked records the tip as seen. It fades in from transparent over 2
    // s, anchored at the top right, 4 px from the edge.
    if (!configuration.propertyTipShown()) {
        m_tutorialView = new TutorialView(root);
        m_tutorialView->textLabel()->setText(localized("Tap to print or share."));
        platform::setAutoresizingMask(m_tutorialView, platform::FlexibleLeftMargin);
        m_tutorialView->move(W - m_tutorialView->width() - 4, 0);
        platform::Alpha::set(m_tutorialView, 0);
        platform::Alpha::animate(m_tutorialView, 1, kTipFadeInMs);
    }
    // The name row exists only now, so this is the first reload that fills it.
    reloadData();
}

void FilePropertyViewController::reloadData()
{
    if (!m_fileNameCell)
        return;
    // Cleared first so that proposedFileName works the name out from the document instead of
    // returning the old text.
    m_shownFileName.clear();
    m_shownFileName = proposedFileName();
    m_fileNameCell->textField()->setText(m_shownFileName);
    // Once it has been shown, a later reload (after a move, say) uses the document's own
    // extension.
    m_preferredFileExtension.clear(); // proposed once
    QString footer;
    if (m_document) {
        const QFileInfo file(m_document->filePath());
        // A missing file leaves the footer empty. A file of 3 GiB reads "3221225472 bytes" because
        // the size is printed as qint64.
        if (file.exists()) {
            // 64 bits: files of 2 GiB and more show their real size.
            footer = localized("%i bytes");
            footer.replace(QLatin1String("%i"), QString::number(qint64(file.size())));
        }
    }
    m_table->setFooter(m_nameSection, footer);
    if (m_uploadButton)
        m_uploadButton->setEnabled(fileSupportsGoogle());
}

void FilePropertyViewController::viewWillAppear(bool)
{
    // Share requests open the "open with" menu or print. The observers are removed in
    // viewWillDisappear and in the destructor.
    DocumentPrinter::observeShareRequests(
        this, [this] { openWith(); }, [this] { print(); });
}

void FilePropertyViewController::viewWillDisappear(bool)
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// Returns `name` with the extension the document's kind needs appended when it is missing; kinds
// not listed get the name back unchanged.
QString FilePropertyViewController::nameWithKindExtension(const Document& document, const QString& name)
{
    const auto endsIn = [&name](const QString& extension) {
        // Case-sensitive: a plain-text "Notes.TXT" becomes "Notes.TXT.txt".
        return name.size() > extension.size() - 1 && name.endsWith(extension);
    };
    QString required;
    bool satisfied = false;
    if (const auto* text = dynamic_cast<const TextDocument*>(&document)) {
        // Rich text keeps the form its current file has: "rta" and "rtfd" names require the same
        // extension, and any other rich text requires .rtf.
        const QString own = pathExtension(document.localizedName()).toLower();
        if (!text->isRichText()) {
            required = QStringLiteral(".txt");
        } else if (own == QLatin1String("rta")) {
            required = QStringLiteral(".rta");
        } else if (own == QLatin1String("rtfd")) {
            required = QStringLiteral(".rtfd");
        } else {
            required = QStringLiteral(".rtf");
            const QString typed = pathExtension(name);
            // For .rtf, either rtf or rtfd typed counts. Example: "a.rtfd" is kept as it is, while
            // "a.doc" becomes "a.doc.rtf".
            satisfied = name.size() > 3 && (typed == QLatin1String("rtf") || typed == QLatin1String("rtfd"));
        }
    } else if (dynamic_cast<const Spreadsheet*>(&document)) {
        required = QStringLiteral(".csv");
    } else if (const auto* photo = dynamic_cast<const PhotoDocument*>(&document)) {
        required = QLatin1Char('.') + photo->preferredExtension();
    } else if (dynamic_cast<const SoundDocument*>(&document)) {
        // Either sound form: the recording is written as the name says.
        required = QStringLiteral(".wav");
        const QString typed = pathExtension(name);
        // "memo.caf" is kept as it is; "memo" becomes "memo.wav".
        satisfied = name.size() > 4 && (typed == QLatin1String("wav") || typed == QLatin1String("caf"));
    } else {
        return name;
    }
    // For .rtf only the satisfied test above decides; every other kind is checked by its ending.
    if (satisfied || (required != QLatin1String(".rtf") && endsIn(required)))
        return name;
    return name + required;
}

void FilePropertyViewController::viewDidAppear(bool animated)
{
    platform::ViewController::viewDidAppear(animated);
    // The name is what the screen is for: typing replaces it (Return puts
    // the kind's extension back).
    if (QLineEdit* field = nameField())
        field->setFocus(Qt::OtherFocusReason);
}

// Always returns true. Without a document the text is left as typed; the field just loses focus.
bool FilePropertyViewController::textFieldShouldReturn()
{
    QLineEdit* field = nameField();
    if (!field)
        return true;
    if (m_document)
        field->setText(nameWithKindExtension(*m_document, field->text()));
    field->clearFocus();
    return true;
}

void FilePropertyViewController::pop()
{
    // Goes back through PropertyTable, which knows how the screen was shown.
    PropertyTable::popScreen(this);
}

void FilePropertyViewController::cancelClicked()
{
    pop();
}

void FilePropertyViewController::save()
{
    QLineEdit* field = nameField();
    const QString name = field ? field->text() : QString();
    // An invalid name leaves the screen open and touches no file.
    if (!Directory::isValidFilename(name)) {
        showAlert(localized("Invalid Filename"), localized("Please enter a valid filename"), localized("Ok"));
        return;
    }
    if (!m_document)
        return;
    if (pathExtension(name) == pathExtension(m_document->localizedName()))
        saveAsSameFileType(name);
    else
        saveAsNewFileType(name);
}

void FilePropertyViewController::saveAsSameFileType(const QString& name)
{
    // The shared_ptr keeps the document alive while the work is queued, even if the screen goes.
    const std::shared_ptr<Document> document = m_document;
    const QString oldPath = document->filePath();
    const QString newPath = join(platform::Paths::deletingLastComponent(oldPath), name);
    // Only when m_saveType is 1 does a rename keep what was at the old path, by putting it back
    // there afterwards.
    const bool keepOldContent = m_saveType == 1;
    platform::runThenOnMain(
        Context::iCloudQueue(), this,
        [document, oldPath, newPath, keepOldContent]() -> ScreenAnswer {
            // With the name unchanged, the save is only the close, which writes the document to
            // its own file.
            const bool renaming = newPath != oldPath;
            // A taken name refuses the save before anything is written.
            if (renaming && FileManager::fileExists(newPath))
                return [](FilePropertyViewController& screen) { screen.sameTypeSaveFailed(false); };
            const bool isSheet = dynamic_cast<const Spreadsheet*>(document.get()) != nullptr;
            std::optional<KeptContent> keptFile;
            std::optional<KeptContent> keptSidecar;
            // The copies are made before the close writes the changes, so they hold the old
            // contents. A spreadsheet's metadata companion is copied too, but only if the file's
            // copy worked.
            if (keepOldContent && renaming) {
                keptFile.emplace(oldPath);
                if (isSheet && !keptFile->failed())
                    keptSidecar.emplace(Document::metadataCompanionPath(oldPath));
                // Without its copy the old name would lose its contents to the
                // new one: nothing is written, and the editor keeps the changes.
                for (std::optional<KeptContent>* kept : {&keptSidecar, &keptFile}) {
                    // Checks the sidecar first, then the file. Any failed copy ends the save with
                    // nothing written.
                    if (!*kept || !(*kept)->failed())
                        continue;
                    const platform::Error keepError = (*kept)->error();
                    // keptFile is always set here, since keepOldContent && renaming emplaced it.
                    keptFile->discard();
                    if (keptSidecar)
                        keptSidecar->discard();
                    return [keepError, oldPath, newPath](FilePropertyViewController& screen) {
                        screen.saveFailedKeepingChanges(keepError.withDescription(
                            QStringLiteral("The file “%1” couldn’t be saved: the old contents of “%2” "
                                           "couldn’t be kept aside. %3")
                                .arg(newPath, platform::Paths::lastComponent(oldPath),
                                    keepError.description)));
                    };
                }
            }
            // close writes the changes to the old path; failing, it leaves them only in memory.
            platform::Error error;
            if (!document->close(&error)) {
                // The changes are only in the document now: they are never traded
                // for the file's old contents. Its own file would not take them,
                // so they go straight to the new name.
                document->reopenAfterFailedClose();
                // The old file was neither written nor renamed, so its copies are not needed.
                for (std::optional<KeptContent>* kept : {&keptFile, &keptSidecar}) {
                    if (*kept)
                        (*kept)->discard();
                }
                // Without a rename there is nowhere else to write, so the close's error is
                // reported. With a rename, the changes go to newPath, which was checked free
                // above.
                const bool saved = renaming
                    && document->save(QUrl::fromLocalFile(newPath),
                        platform::PlatformDocument::SaveOperation::ForCreatingNew, &error);
                if (saved)
                    document->close(); // companions, best effort
                return [saved, newPath, error](FilePropertyViewController& screen) {
                    if (saved)
                        screen.finishSavingDocument(newPath);
                    else
                        screen.saveFailedKeepingChanges(error);
                };
            }
            bool succeeded = true;
            platform::Error renameError;
            // Renamed but not flushed is renamed: told, and the screen follows.
            if (renaming)
                succeeded = CompanionFiles::moveWithCompanions(oldPath, newPath, &renameError)
                    || renameError.is(FileManager::NotSynced);
            for (std::optional<KeptContent>* kept : {&keptFile, &keptSidecar}) {
                if (*kept)
                    succeeded ? (*kept)->restore() : (*kept)->discard();
            }
            // A taken name is told as such; a refusal for another reason says it.
            const QString reason
                = renameError.is(FileManager::FileExists) ? QString() : renameError.description;
            // On success a non-empty reason is shown as an alert before the screen follows the new
            // path. On failure the editor is asked to reopen the old file, because the close has
            // already happened.
            return [succeeded, newPath, reason](FilePropertyViewController& screen) {
                if (succeeded && !reason.isEmpty())
                    showAlert(QString(), reason, localized("Ok"));
                if (succeeded)
                    screen.finishSavingDocument(newPath);
                else
                    screen.sameTypeSaveFailed(true, reason);
            };
        },
        [this](const ScreenAnswer& answer) { answer(*this); });
}

// Pops back to the editor, which still holds the changes, then alerts. An empty error description
// falls back to the document's name.
void FilePropertyViewController::saveFailedKeepingChanges(const platform::Error& error)
{
    // Back to the editor, which still holds the changes.
    pop();
    showAlert(localized("Error saving document"),
        error.description.isEmpty() ? m_document->localizedName() : error.description, localized("Ok"));
}

void FilePropertyViewController::sameTypeSaveFailed(bool reopenOldFile, const QString& reason)
{
    // An empty reason means a taken name, so it gets the default message.
    const auto report = [reason] {
        showAlert(QString(),
            !reason.isEmpty()
                ? reason
                : localized(
                    "Unable to save document. Please ensure another document with the same name does not "
                    "reside in the destination folder."),
            QStringLiteral("Dismiss"));
    };
    DocumentControllerDelegate* editor = delegate();
    // With no reopening needed, no editor or no document, the screen pops and reports straight
    // away.
    if (!reopenOldFile || !editor || !m_document) {
        pop();
        report();
        return;
    }
    QPointer<FilePropertyViewController> self(this);
    // Asks the editor to reopen the document's current URL; after a failed rename that is still
    // the old file.
    editor->documentUrlChangedTo(m_document->fileURL(), [self, report](bool reopened) {
        // The editor may call back on the document queue; the report shows also once the screen has gone.
        platform::dispatchAsyncMain([self, report, reopened] {
            // The screen pops only if the editor reopened the file and the screen still exists;
            // the report shows in every case.
            if (self && reopened)
                self->pop();
            report();
        });
    });
}

// Writes a new file of the same class at the typed name, in the same folder, and leaves the old
// file in place.
void FilePropertyViewController::saveAsNewFileType(const QString& name)
{
    const std::shared_ptr<Document> document = m_document;
    const QString newPath = join(platform::Paths::deletingLastComponent(document->filePath()), name);
    platform::runThenOnMain(
        Context::iCloudQueue(), this,
        [document, newPath] {
            // The new file is made from the document, so a file that would not
            // take the changes keeps its old contents and the changes go there.
            const bool closed = document->close();
            if (!closed)
                document->reopenAfterFailedClose();
            // Written whole, only under a free name: an existing file is never
            // replaced.
            const std::shared_ptr<Document> created
                = document->makeDocumentOfSameClass(QUrl::fromLocalFile(newPath));
            copyContent(*document, *created);
            // Failure reopens the document only if it was closed, alerts on the main thread and
            // returns false, so the main-thread step does nothing.
            if (!created->save(
                    created->fileURL(), platform::PlatformDocument::SaveOperation::ForCreatingNew)) {
                // The screen keeps the document open: from the old file, which
                // holds every change, or as it is when that file could not take
                // them.
                if (closed)
                    document->open();
                showAlertOnMain(
                    QStringLiteral(
                        "Error creating new document. Please ensure document with same name doesn't exist."),
                    QString(), localized("Ok"));
                return false;
            }
            created->close(); // companions
            return true;
        },
        [this, newPath](bool created) {
            // On success the editor switches to the new file.
            if (created)
                finishSavingDocument(newPath);
        });
}

void FilePropertyViewController::finishSavingDocument(const QString& path)
{
    DocumentControllerDelegate* editor = delegate();
    // With no editor there is nothing to reopen, so the screen just pops.
    if (!editor) {
        pop();
        return;
    }
    QPointer<FilePropertyViewController> self(this);
    editor->documentUrlChangedTo(QUrl::fromLocalFile(path), [self](bool reopened) {
        // The editor may call back on the document queue; a failure shows also once the screen has gone.
        platform::dispatchAsyncMain([self, reopened] {
            // Pops only if the editor reopened the file and the screen still exists. A failure
            // alert shows even after the screen has gone.
            if (reopened) {
                if (self)
                    self->pop();
            } else {
                showAlert(localized("Error"), localized("Error saving document"), localized("OK"));
            }
        });
    });
}

void FilePropertyViewController::moveClicked()
{
    platform::NavigationController* navigation = navigationController();
    if (!navigation || !m_document)
        return;
    // The picker opens at the document's current folder.
    auto* picker = new FolderPickerController(QStringLiteral("FolderPickerView"));
    QPointer<FilePropertyViewController> self(this);
    picker->setFolderPickedHandler([self](const QString& folder) {
        // The picker can outlive this screen, so a pick after the screen has gone is ignored.
        if (self)
            self->folderPicked(folder);
    });
    picker->setFolderPath(platform::Paths::deletingLastComponent(m_document->filePath()));
    navigation->pushViewController(picker, true);
}

void FilePropertyViewController::folderPicked(const QString& folder)
{
    if (!m_document)
        return;
    const std::shared_ptr<Document> document = m_document;
    platform::runThenOnMain(
        Context::iCloudQueue(), this,
        [document, folder]() -> ScreenAnswer {
            const QString oldPath = document->filePath();
            // The file keeps its name and only its folder changes.
            const QString newPath = join(folder, document->localizedName());
            platform::Error error;
            if (!document->close(&error)) {
                // The old file won't take the changes (a read-only place, a full
                // disk): they go straight to the chosen folder, never over a file
                // there, and the old file stays as it was.
                document->reopenAfterFailedClose();
                // The fileExists check comes before the save, so a file already in the chosen
                // folder is never written over.
                platform::Error saveError;
                const bool saved = !FileManager::fileExists(newPath)
                    && document->save(QUrl::fromLocalFile(newPath),
                        platform::PlatformDocument::SaveOperation::ForCreatingNew, &saveError);
                if (!saved) {
                    const QString reason = FileManager::fileExists(newPath)
                        ? localized("The file has not been moved as another file with the same name already "
                                    "exists in the desitnation folder.")
                        : saveError.description;
                    // The close error, if there is one, comes first, with the save reason on a
                    // second line.
                    showAlertOnMain(localized("Error saving document"),
                        error.description.isEmpty() ? reason : error.description + QLatin1Char('\n') + reason,
                        localized("Ok"));
                    // An empty answer tells the main-thread handler to do nothing.
                    return {};
                }
                document->close(); // companions, best effort
                return
                    [newPath](FilePropertyViewController& screen) { screen.finishSavingDocument(newPath); };
            }
            // The document is closed at this point, so its file moves as written.
            const bool moved = FileManager::moveItem(oldPath, newPath, &error);
            if (!moved) {
                if (error.is(FileManager::FileExists)) {
                    showAlertOnMain(localized("File already exists at destination"),
                        localized("The file has not been moved as another file with the same name already "
                                  "exists in "
                                  "the desitnation folder."),
                        localized("Ok"));
                } else {
                    // Any other failure's description is used as the alert's title.
                    showAlertOnMain(error.description, QString(), localized("Ok"));
                }
            } else {
                CompanionFiles::moveAlong(oldPath, newPath);
            }
            // After a failed move the screen still refreshes, with the document at its old path.
            const QString path = moved ? newPath : oldPath;
            return [document, path](FilePropertyViewController& screen) {
                QPointer<FilePropertyViewController> self(&screen);
                // self was made just above from a live screen, so this call is sound. Its later
                // uses go through dispatchAsyncMain(self, …).
                DocumentControllerDelegate* editor = self->delegate();
                if (editor) {
                    editor->documentUrlChangedTo(QUrl::fromLocalFile(path), [self](bool) {
                        // The editor may call back on the document queue.
                        platform::dispatchAsyncMain(self, [self] {
                            if (self->delegate()) {
                                // Shows whatever document the editor now holds.
                                self->m_document = self->delegate()->document();
                                self->reloadData();
                            }
                        });
                    });
                    return;
                }
                // Without an editor the screen holds the document itself, open.
                std::shared_ptr<Document> reopened = path == document->filePath()
                    ? document
                    : document->makeDocumentOfSameClass(QUrl::fromLocalFile(path));
                self->m_document = reopened;
                self->reloadData();
                // The name shows at once, while opening runs on the document queue.
                Context::iCloudQueue().async([reopened] { reopened->open(); });
            };
        },
        [this](const ScreenAnswer& answer) {
            if (answer)
                answer(*this);
        });
}

void FilePropertyViewController::actionClicked()
{
    Configuration& configuration = Configuration::current();
    // The first tap records the tip as seen and fades it out over 500 ms, so later screens don't
    // show it.
    if (!configuration.propertyTipShown()) {
        configuration.setPropertyTipShown(true);
        if (m_tutorialView)
            platform::Alpha::animate(m_tutorialView, 0, kTipFadeOutMs);
    }
    MainScreen* main = MainScreen::shared();
    // Sharing is done by the main screen, which gets the document itself.
    if (m_document && main)
        main->presentShareSheet(m_document);
}

void FilePropertyViewController::print()
{
    // The screen is passed twice; printInteractionControllerParentWidget answers with its view.
    if (m_document)
        DocumentPrinter::print(m_document, this, this);
}

QWidget* FilePropertyViewController::printInteractionControllerParentWidget(
    platform::PrintInteractionController*)
{
    return viewIfLoaded();
}

void FilePropertyViewController::openWith()
{
    if (!m_document)
        return;
    // Deleting the previous controller first means only one "open with" menu exists at a time.
    delete m_documentInteractionController;
    m_documentInteractionController
        = new platform::DocumentInteractionController(m_document->fileURL(), this);
    // The menu is anchored at the share button.
    m_documentInteractionController->presentOpenInMenuFromBarButtonItem(m_shareBarButtonItem, true);
}

void FilePropertyViewController::emailClicked()
{
    // A composer passed to the constructor takes the place of the shared one.
    platform::MailComposer& composer = m_mailComposer ? *m_mailComposer : platform::MailComposer::shared();
    if (!DocumentMail::canSendMail(composer)) {
        DocumentMail::showCannotSendAlert();
        return;
    }
    // The document's own file, wherever the current folder is.
    if (m_document)
        DocumentMail::send(localized("File attached: "), {m_document->filePath()}, this, {}, composer);
}

// A null document fails all three casts, so the answer is false.
bool FilePropertyViewController::fileSupportsGoogle() const
{
    const Document* document = m_document.get();
    return dynamic_cast<const TextDocument*>(document) || dynamic_cast<const Spreadsheet*>(document)
        || dynamic_cast<const PhotoDocument*>(document);
}

void FilePropertyViewController::upload()
{
    MainScreen* main = MainScreen::shared();
    // The kind is checked again here, so it does not depend only on the button's enabled state.
    if (main && m_document && fileSupportsGoogle())
        main->presentCloudDocumentUpload(m_document->filePath());
}
