#pragma once

#include <memory>

#include <QPointer>
#include <QString>

#include "core/DocumentControllerDelegate.h"
#include "foundation/Error.h"
#include "ui/DelegatePointer.h"
#include "ui/PrintInteractionController.h"
#include "ui/ViewController.h"

class Document;
class EditableCell;
class PropertyTable;
class QLineEdit;
class QPushButton;
class TutorialView;

namespace platform {
class BarButtonItem;
class DocumentInteractionController;
class MailComposer;
} // namespace platform

// The "Properties" screen of one open document, also the Save As screen of
// the editors: the file's name, editable, and its size; Save (rename, or a
// copy under another type), Move (into a folder chosen in the folder
// picker) and Cancel; under the table the e-mail and upload buttons. While
// shown it prints the document on "Print" and offers the open-in menu on
// "OpenWith". After a save or a move the editor that opened the screen (its
// delegate) is told the document's new place and reopens it there.
//
// Nothing is ever replaced: a name that is taken refuses the save or the
// move, and a new type is written only under a free name. With save type 1
// (an editor's Save As of an existing document) the old name keeps the
// content its file had when Save was tapped.
class FilePropertyViewController : public platform::ViewController,
                                   public platform::PrintInteractionControllerDelegate
{
    Q_OBJECT
public:
    // `layoutName` names the layout the screen is built after ("FilePropertyView");
    // the document is mailed through `mailComposer`, the desktop's when none.
    explicit FilePropertyViewController(std::shared_ptr<Document> document,
        const QString& layoutName = QString(), platform::MailComposer* mailComposer = nullptr,
        QObject* parent = nullptr);
    ~FilePropertyViewController() override;

    QString layoutName() const { return m_layoutName; }
    std::shared_ptr<Document> document() const { return m_document; }
    void setDocument(std::shared_ptr<Document> document);
    DocumentControllerDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(DocumentControllerDelegate* delegate) { m_delegate = delegate; }
    // 0 (the default): the file takes the new name; 1: the old name keeps
    // the file's saved content and the new name gets the document.
    int saveType() const { return m_saveType; }
    void setSaveType(int saveType) { m_saveType = saveType; }
    // When not empty, the name first proposed carries this extension in
    // place of the document's own; it applies once.
    QString preferredFileExtension() const { return m_preferredFileExtension; }
    void setPreferredFileExtension(const QString& extension);
    // The name the name field was last filled with (before the view loads:
    // the one it will be filled with).
    QString proposedFileName() const;

    // The parts of the screen (after the view has loaded).
    PropertyTable* propertiesTable();
    EditableCell* fileNameCell();
    QLineEdit* nameField();
    platform::BarButtonItem* shareBarButtonItem() const;
    TutorialView* tutorialView() const;
    QPushButton* emailButton() const;
    QPushButton* uploadButton() const;

    // The name with the extension the document's kind requires, added when
    // the name does not end in it already (exact case).
    static QString nameWithKindExtension(const Document& document, const QString& name);

    // Gives the typed name its kind's extension and ends the editing.
    bool textFieldShouldReturn();
    void save();
    void cancelClicked();
    // Pushes the folder picker for a move.
    void moveClicked();
    // Moves the document's file into `folder`; the screen stays.
    void folderPicked(const QString& folder);
    void actionClicked();
    void print();
    void openWith();
    void emailClicked();
    // Hands the document's file to the cloud documents' upload panel.
    void upload();
    bool fileSupportsGoogle() const;
    // Shows the name and size of the document's file anew.
    void reloadData();

    QWidget* printInteractionControllerParentWidget(
        platform::PrintInteractionController* controller) override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    void saveAsSameFileType(const QString& name);
    void saveAsNewFileType(const QString& name);
    void finishSavingDocument(const QString& path);
    // `reason` when the rename was refused for one (else the name is taken).
    void sameTypeSaveFailed(bool reopenOldFile, const QString& reason = {});
    // The document's file would not take its changes, nor a new name: the
    // editor keeps them and the reason is shown.
    void saveFailedKeepingChanges(const platform::Error& error);
    void pop();

    QString m_layoutName;
    platform::MailComposer* m_mailComposer;
    std::shared_ptr<Document> m_document;
    platform::DelegatePointer<DocumentControllerDelegate> m_delegate;
    int m_saveType = 0;
    QString m_preferredFileExtension;
    QString m_shownFileName;
    PropertyTable* m_table = nullptr;
    QPointer<EditableCell> m_fileNameCell;
    int m_nameSection = 0;
    QPointer<platform::BarButtonItem> m_shareBarButtonItem;
    QPointer<TutorialView> m_tutorialView;
    QPointer<QPushButton> m_emailButton;
    QPointer<QPushButton> m_uploadButton;
    QPointer<platform::DocumentInteractionController> m_documentInteractionController;
};
