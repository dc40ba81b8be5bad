/*
 * Shows the folders that ticked items can move to and reports the one tapped. build starts at the
 * home directory, lays out the background, heading and table, then calls refresh. refresh makes
 * m_folders (the iCloud home when iCloud is on, the local home, then visible folders, each skipped
 * when it is directoryPath) and rebuilds the model rows. folderDisplayText and isICloudFolder are
 * static and are also used by FolderPickerController. setDirectoryPath does not refresh by itself,
 * so refresh must follow it.
 */
#include "MoveView.h"

#include <QLabel>
#include <QStandardItemModel>

#include "core/Configuration.h"
#include "core/Directory.h"
#include "core/Localization.h"
#include "core_ui/PanelParts.h"
#include "foundation/Paths.h"
#include "ui/Alpha.h"
#include "ui/Image.h"
#include "ui/TableView.h"

using namespace platform;

namespace {

constexpr int kFadeMs = 300;

} // namespace

MoveView::MoveView(QWidget* parent)
    : MoveView(QRect(QPoint(0, 0),
                   Image::named(QStringLiteral("plusWindowLeftPro")).deviceIndependentSize().toSize()),
        parent)
{
}

MoveView::MoveView(const QRect& frame, QWidget* parent)
    : View(parent)
{
    setGeometry(frame);
    build();
}

void MoveView::build()
{
    // build's own refresh uses this starting path, so the home is left out until a caller sets
    // another path and refreshes.
    m_directoryPath = Directory::homeDirectory();
    const int w = width();
    const int h = height();
    m_backgroundView = makePanelBackground(this, QStringLiteral("plusWindowLeftPro"));
    makePanelHeading(this, localized("Move to:"), Qt::white);

    m_folderTableView = new TableView(TableView::Style::Plain, this);
    m_folderTableView->setObjectName(QStringLiteral("folderTableView"));
    // The table is inset 10 px at each side, starts 34 px down below the heading, and leaves 30 px
    // at the bottom: a 300×400 panel gives 10,34,280,336.
    m_folderTableView->setGeometry(10, 34, w - 20, h - 64);
    setAutoresizingMask(m_folderTableView, FlexibleWidth);
    m_folderTableView->setBackgroundColor(QColor());
    m_folderTableView->setTextColor(Qt::white);
    m_model = new QStandardItemModel(this);
    m_folderTableView->setModel(m_model);
    connect(m_folderTableView, &TableView::rowSelected, this, &MoveView::tableViewDidSelectRow);
    refresh();
}

bool MoveView::isICloudFolder(const QString& folder)
{
    return Directory::isPathICloud(folder);
}

QString MoveView::folderDisplayText(const QString& folder, const QString& localHomeText)
{
    const QString iCloudHome = Directory::iCloudHomeDirectory();
    const QString localHome = Directory::localHomeDirectory();
    // The iCloud test needs a known home, so an empty folder never matches an empty iCloud home.
    if (!iCloudHome.isEmpty() && folder == iCloudHome)
        return localized("iCloud Documents");
    if (folder == localHome)
        return localHomeText;
    // Any other folder loses every occurrence of its home path: with local home "/L", "/L/Work"
    // reads "/Work"; a folder under neither home is shown whole.
    QString text = folder;
    if (folder.contains(localHome))
        text.replace(localHome, QString());
    else if (!iCloudHome.isEmpty())
        text.replace(iCloudHome, QString());
    return text;
}

void MoveView::refresh()
{
    const bool useICloud = Configuration::current().useICloud();
    const QString iCloudHome = Directory::iCloudHomeDirectory();
    const QString localHome = Directory::localHomeDirectory();
    m_folders.clear();
    // iCloud home first, then local home, then the listed folders, so the homes head the list.
    if (useICloud && !iCloudHome.isEmpty() && m_directoryPath != iCloudHome)
        m_folders << iCloudHome;
    if (m_directoryPath != localHome)
        m_folders << localHome;
    for (const QString& folder : Directory::listFolders()) {
        // Folders whose last component starts with "." are hidden here, though
        // FolderPickerController lists them.
        if (folder != m_directoryPath && !Paths::lastComponent(folder).startsWith(QLatin1Char('.')))
            m_folders << folder;
    }

    // With iCloud in use both homes are listed, so the local one is named apart as "Local
    // Documents"; otherwise it reads "My Documents".
    const QString localHomeText = useICloud ? localized("Local Documents") : localized("My Documents");
    m_model->clear();
    for (const QString& folder : std::as_const(m_folders)) {
        auto* item = new QStandardItem(folderDisplayText(folder, localHomeText));
        item->setIcon(Image::icon(isICloudFolder(folder) ? QStringLiteral("iCloudFolderPro")
                                                         : QStringLiteral("documentsFolderPro")));
        item->setEditable(false);
        m_model->appendRow(item);
    }
}

void MoveView::tableViewDidSelectRow(const QModelIndex& index)
{
    // Deselecting and fading happen even for a row out of range or when no handler is set.
    m_folderTableView->deselectRow(index);
    // The handler is called straight away, while the fade to alpha 0 over 300 ms is still running.
    Alpha::animate(this, 0, kFadeMs);
    if (index.row() < 0 || index.row() >= m_folders.size() || !m_moveToFolder)
        return;
    m_moveToFolder(m_folders.at(index.row()));
}
