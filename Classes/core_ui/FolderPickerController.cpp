/*
 * Shows the folders a move can target and reports the one tapped. setFolderPath builds the list
 * (the local home, then the iCloud home when iCloud is on and that home is known, then
 * Directory::listFolders()), drops the given path and redraws the rows. loadView makes the table
 * and its model, and reloadData turns m_folders into rows. A tap calls the picked handler, then
 * pops the picker. The constructor fills m_folders from listFolders() alone, so until
 * setFolderPath is called neither home is listed and nothing is left out.
 */
#include "FolderPickerController.h"

#include <QPointer>
#include <QStandardItemModel>

#include "MoveView.h"
#include "core/Configuration.h"
#include "core/Directory.h"
#include "core/Localization.h"
#include "ui/Image.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"

FolderPickerController::FolderPickerController(const QString& layoutName, QObject* parent)
    : platform::ViewController(parent)
    , m_layoutName(layoutName)
    , m_folders(Directory::listFolders())
{
    setTitle(QStringLiteral("Select Folder"));
}

FolderPickerController::~FolderPickerController() = default;

platform::TableView* FolderPickerController::folderTableView()
{
    // Calling view() runs loadView on first use, so the table pointer is set before it is
    // returned.
    view();
    return m_folderTableView;
}

void FolderPickerController::setFolderPath(const QString& path)
{
    m_folderPath = path;
    QStringList folders = Directory::listFolders();
    const QString iCloudHome = Directory::iCloudHomeDirectory();
    if (Configuration::current().useICloud() && !iCloudHome.isEmpty())
        folders.prepend(iCloudHome);
    // Each prepend goes to the front, so the order ends up local home, iCloud home, then listed
    // folders; removeOne drops only the first entry equal to `path`.
    folders.prepend(Directory::localHomeDirectory());
    folders.removeOne(path);
    m_folders = folders;
    reloadData();
}

void FolderPickerController::loadView()
{
    Configuration& configuration = Configuration::current();
    auto* table = new platform::TableView(platform::TableView::Style::Plain);
    table->setObjectName(QStringLiteral("folderTableView"));
    table->setBackgroundColor(configuration.backgroundColor());
    table->setSeparatorColor(configuration.separatorColor());
    table->setTextColor(configuration.textColor());
    m_model = new QStandardItemModel(this);
    table->setModel(m_model);
    connect(table, &platform::TableView::rowSelected, this, &FolderPickerController::tableViewDidSelectRow);
    m_folderTableView = table;
    setView(table);
    reloadData();
}

void FolderPickerController::viewWillAppear(bool)
{
    reloadData();
}

void FolderPickerController::reloadData()
{
    // When setFolderPath runs before the view loads there is no model yet, so this returns;
    // loadView fills the rows later from m_folders.
    if (!m_model)
        return;
    m_model->clear();
    // The local home reads "Local Documents" here whether or not iCloud is in use.
    const QString localHomeText = Localization::localizedString(QStringLiteral("Local Documents"));
    for (const QString& folder : std::as_const(m_folders)) {
        auto* item = new QStandardItem(MoveView::folderDisplayText(folder, localHomeText));
        item->setIcon(
            platform::Image::icon(MoveView::isICloudFolder(folder) ? QStringLiteral("iCloudFolder")
                                                                   : QStringLiteral("documentsFolder")));
        item->setEditable(false);
        m_model->appendRow(item);
    }
}

void FolderPickerController::tableViewDidSelectRow(const QModelIndex& index)
{
    if (index.row() < 0 || index.row() >= m_folders.size())
        return;
    const QString folder = m_folders.at(index.row());
    // The handler may close or destroy the picker; the guard stops any member from being touched
    // after that.
    QPointer<FolderPickerController> self(this);
    if (m_folderPicked)
        m_folderPicked(folder);
    if (!self)
        return;
    if (platform::NavigationController* navigation = navigationController()) {
        // The picker pops only when it is still the top screen, so a handler that already changed
        // the stack does not cause a second screen to be popped.
        if (navigation->viewControllers().last() == this)
            navigation->popViewController(true);
    }
}
