#pragma once

#include <functional>
#include <memory>

#include <QPointer>
#include <QString>
#include <QStringList>

#include "ui/ViewController.h"

class QModelIndex;
class QStandardItemModel;

namespace platform {
class TableView;
}

// The "Select Folder" screen: every folder one item could be moved into,
// the item's present folder left out. A tap hands the chosen folder to the
// picked handler, then pops the picker; the back button pops it without a
// choice.
class FolderPickerController : public platform::ViewController
{
    Q_OBJECT
public:
    using FolderPickedHandler = std::function<void(const QString& folder)>;

    // `layoutName` names the layout the screen is built after ("FolderPickerView").
    explicit FolderPickerController(const QString& layoutName = QString(), QObject* parent = nullptr);
    ~FolderPickerController() override;

    QString layoutName() const { return m_layoutName; }
    QString folderPath() const { return m_folderPath; }
    // Lists the local home, the iCloud home (iCloud in use), then every folder
    // below them, without the first entry equal to `path`.
    void setFolderPath(const QString& path);
    QStringList folders() const { return m_folders; }
    void setFolderPickedHandler(FolderPickedHandler handler) { m_folderPicked = std::move(handler); }
    platform::TableView* folderTableView();

    void tableViewDidSelectRow(const QModelIndex& index);

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    void reloadData();

    QString m_layoutName;
    QString m_folderPath;
    QStringList m_folders;
    FolderPickedHandler m_folderPicked;
    QPointer<platform::TableView> m_folderTableView;
    QStandardItemModel* m_model = nullptr;
};
