#pragma once

#include <QPointer>
#include <QString>

#include "ui/ViewController.h"

class EditableCell;
class PropertyTable;
class QLineEdit;

// The "Folder" screen: names a new folder in the current folder, or renames
// or moves an existing one. A new folder gets the empty marker ".empty".
// Nothing is ever replaced: a name that is taken is refused, and a new
// folder whose name exists already leaves that folder as it is.
class FolderPropertyViewController : public platform::ViewController
{
    Q_OBJECT
public:
    explicit FolderPropertyViewController(QObject* parent = nullptr);
    ~FolderPropertyViewController() override;

    // The folder being edited; "" for a new folder.
    QString folderPath() const { return m_folderPath; }
    void setFolderPath(const QString& path);
    bool isNewFolder() const { return m_folderPath.isEmpty(); }

    PropertyTable* propertiesTable();
    EditableCell* fileNameCell();
    QLineEdit* lastTextField() const;

    void textFieldDidBeginEditing();
    bool textFieldShouldReturn();
    void saveClicked();
    void cancelClicked();
    // Pushes the folder picker for a move.
    void moveClicked();
    // Moves the folder into `destination`; the screen stays on it there.
    void folderPicked(const QString& destination);

protected:
    void loadView() override;

private:
    void fillTable();
    void pop();
    // Creates `name` (parts separated by "/") in the current folder.
    void createFolder(const QString& name);

    QString m_folderPath;
    PropertyTable* m_table = nullptr;
    QPointer<EditableCell> m_fileNameCell;
    QPointer<QLineEdit> m_lastTextField;
};
