/*
 * The downloads list: one flat QListWidget with the unfinished downloads first and the finished
 * ones after, each section read from DownloadManager in reverse of the manager's order. refresh
 * copies both lists and, unless editing, reloadTable rebuilds the rows only when the listed
 * records changed; otherwise it rewrites the existing cells in place. m_rows maps each table row
 * back to a (section, row) pair that itemAt, didSelectRow and commitDelete use. Selecting a
 * finished row opens its file through the browser delegate. Selecting a failed row shows an alert
 * whose buttons retry, resume or delete it.
 */
#include "DownloadsViewController.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QTimer>

#include "DownloadManager.h"
#include "DownloaderViewController.h"
#include "core/Directory.h"
#include "core/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "ui/BarButtonItem.h"
#include "ui/Device.h"
#include "ui/Image.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"
#include "ui/TableViewCell.h"
#include "ui/Theme.h"

namespace {

// The progress bar takes the bottom kRowProgressHeight pixels of each kRowHeight row.
constexpr int kRowHeight = 44;
constexpr int kRowProgressHeight = 2;
// Records which image a cell shows, so that setCellImage skips reloading a pixmap that progress
// reports would set again and again.
const char* kImageNameProperty = "imageName";

// Failed and paused downloads get their own icons; every other status, running included, shows the
// plain download icon.
QString statusImageName(const DownloadItem& item)
{
    switch (item.downloadItemStatus()) {
    case DownloadItem::Failed:
        return QStringLiteral("errorIcon");
    case DownloadItem::Paused:
        return QStringLiteral("pauseFileIcon");
    default:
        return QStringLiteral("downloadIcon");
    }
}

void setCellImage(platform::TableViewCell* cell, const QString& name)
{
    if (cell->property(kImageNameProperty).toString() == name)
        return;
    cell->setProperty(kImageNameProperty, name);
    cell->imageView()->setPixmap(platform::Image::named(name, QSize(32, 32)));
}

// Turns a Delete key press on the table into the remove callback with the current row, and
// consumes the event only then. With no current row (-1) the key passes on. It is parented to the
// table, so it lives exactly as long as the table.
class DeleteKeyFilter : public QObject
{
public:
    DeleteKeyFilter(QListWidget* table, std::function<void(int)> remove)
        : QObject(table)
        , m_table(table)
        , m_remove(std::move(remove))
    {
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete
            && m_table->currentRow() >= 0) {
            m_remove(m_table->currentRow());
            return true;
        }
        return false;
    }

private:
    QListWidget* m_table;
    std::function<void(int)> m_remove;
};

} // namespace

DownloadsViewController::DownloadsViewController(QObject* parent)
    : platform::ViewController(parent)
{
    setTitle(localized("Downloads"));
    // The Done button is added only when the device is not a pad; Open Folder is always shown.
    if (!platform::Device::isPad()) {
        navigationItem()->setRightBarButtonItem(new platform::BarButtonItem(localized("Done"),
            platform::BarButtonItem::Style::Done, [this](platform::BarButtonItem*) { doneClicked(); }));
    }
    navigationItem()->setLeftBarButtonItem(new platform::BarButtonItem(localized("Open Folder"),
        platform::BarButtonItem::Style::Done, [this](platform::BarButtonItem*) { openFolderClicked(); }));
}

DownloadsViewController::~DownloadsViewController()
{
    // Alerts still open at destruction lose their delegate, so a later button click cannot call
    // into this destroyed controller.
    for (auto it = m_alerts.cbegin(); it != m_alerts.cend(); ++it)
        it.key()->setDelegate(nullptr);
}

void DownloadsViewController::loadView()
{
    m_table = new QListWidget;
    m_table->setObjectName(QStringLiteral("downloadsTable"));
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { showRowMenu(p); });
    m_table->installEventFilter(new DeleteKeyFilter(m_table, [this](int tableRow) {
        // A table row with no entry in m_rows gives {-1, -1}, and nothing is deleted.
        const QPair<int, int> at = m_rows.value(tableRow, {-1, -1});
        if (at.first >= 0)
            commitDelete(at.first, at.second);
    }));
    setView(m_table);
}

void DownloadsViewController::viewWillAppear(bool)
{
    // Refreshing first makes the list current before updates are observed. The handler posts
    // refresh with a zero delay on this object, so it runs later from the event loop and is
    // dropped if the controller is gone.
    refresh();
    // Heard on the main thread; the list is read after the post.
    platform::NotificationCenter::defaultCenter().addObserver(this,
        DownloadManager::downloadsUpdatedNotification(), &DownloadManager::shared(),
        [this](const platform::Notification&) { QTimer::singleShot(0, this, [this] { refresh(); }); });
}

void DownloadsViewController::viewWillDisappear(bool)
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void DownloadsViewController::refresh()
{
    m_downloadList = DownloadManager::shared().downloadList();
    m_downloadedList = DownloadManager::shared().downloadedList();
    // While editing, only the copies are renewed; the rows stay put under an open context menu.
    if (!isEditing())
        reloadTable();
}

const QList<DownloadItem>& DownloadsViewController::list(int section) const
{
    // Any section other than Downloading reads the finished list.
    return section == Downloading ? m_downloadList : m_downloadedList;
}

int DownloadsViewController::numberOfRowsInSection(int section) const
{
    return int(list(section).size());
}

DownloadItem DownloadsViewController::itemAt(int section, int row) const
{
    const QList<DownloadItem>& items = list(section);
    // Rows run backwards: with 3 items, row 0 reads index 2 and row 2 reads index 0. A row out of
    // range yields a default DownloadItem through value().
    return items.value(items.size() - row - 1);
}

platform::TableViewCell* DownloadsViewController::cellAt(int section, int row) const
{
    if (!m_table)
        return nullptr;
    // A linear search of m_rows; null when the table isn't loaded or the pair isn't listed.
    const qsizetype tableRow = m_rows.indexOf(qMakePair(section, row));
    if (tableRow < 0)
        return nullptr;
    return qobject_cast<platform::TableViewCell*>(m_table->itemWidget(m_table->item(int(tableRow))));
}

void DownloadsViewController::reloadTable()
{
    if (!m_table)
        return;
    QList<QPair<int, int>> rows;
    QStringList keys;
    // Downloading rows come before Downloaded ones, matching the order makeCell and updateCell
    // rely on.
    for (int section : {Downloading, Downloaded}) {
        for (int row = 0; row < numberOfRowsInSection(section); ++row) {
            rows.append({section, row});
            keys.append(rowKey(section, itemAt(section, row)));
        }
    }
    // Progress reports come many times a second: while the same records are
    // listed, their cells are updated where they stand, so the list keeps
    // its scroll position and its selection.
    if (keys != m_rowKeys) {
        // clear deletes the old items and their cell widgets. New cells are only created here; the
        // loop below fills them.
        m_table->clear();
        for (int index = 0; index < rows.size(); ++index) {
            auto* tableItem = new QListWidgetItem(m_table);
            tableItem->setSizeHint(QSize(0, kRowHeight));
            m_table->setItemWidget(tableItem, makeCell(rows[index].first));
        }
        m_rows = rows;
        m_rowKeys = keys;
    }
    for (int index = 0; index < rows.size(); ++index)
        updateCell(rows[index].first, itemAt(rows[index].first, rows[index].second), index);
}

// Section, source URL and filename joined by newlines. Two records with equal values in one
// section give equal keys, so swapping them causes no rebuild, but the update loop still rewrites
// both cells.
QString DownloadsViewController::rowKey(int section, const DownloadItem& item)
{
    return QString::number(section) + QLatin1Char('\n') + item.sourceUrlString() + QLatin1Char('\n')
        + item.filename();
}

platform::TableViewCell* DownloadsViewController::makeCell(int section)
{
    // Finished rows use the plain style, with no subtitle and no progress bar.
    const bool downloaded = section == Downloaded;
    auto* cell = new platform::TableViewCell(
        downloaded ? platform::TableViewCell::Style::Default : platform::TableViewCell::Style::Subtitle,
        downloaded ? QStringLiteral("downloadedCell") : QStringLiteral("downloadingCell"));
    // The row is a widget over the list, which never sees the click.
    connect(cell, &platform::TableViewCell::tapped, this, [this, cell] {
        // The row is looked up when the tap happens, because rebuilds move cells. A cell that is
        // no longer in the table does nothing.
        for (int index = 0; index < m_table->count(); ++index) {
            if (m_table->itemWidget(m_table->item(index)) != cell)
                continue;
            m_table->setCurrentRow(index);
            const QPair<int, int> at = m_rows.value(index, {-1, -1});
            if (at.first >= 0)
                didSelectRow(at.first, at.second);
            return;
        }
    });
    if (downloaded)
        return cell;
    auto* bar = new QProgressBar(cell->contentView());
    bar->setObjectName(QStringLiteral("progress"));
    bar->setTextVisible(false);
    // A 0 to 1000 range gives the bar per-mille steps.
    bar->setRange(0, 1000);
    // The width comes from the content view at creation time; the autoresizing mask then keeps the
    // bar full width and pinned to the bottom.
    bar->setGeometry(0, kRowHeight - kRowProgressHeight, cell->contentView()->width(), kRowProgressHeight);
    platform::setAutoresizingMask(bar, platform::FlexibleWidth | platform::FlexibleTopMargin);
    bar->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: transparent; }"
                                      " QProgressBar::chunk { background: %1; }")
                           .arg(platform::Theme::current().tintColor.name()));
    return cell;
}

void DownloadsViewController::updateCell(int section, const DownloadItem& item, int tableRow)
{
    auto* cell = qobject_cast<platform::TableViewCell*>(m_table->itemWidget(m_table->item(tableRow)));
    if (!cell)
        return;
    cell->textLabel()->setText(item.filename());
    if (section == Downloaded) {
        setCellImage(cell, QStringLiteral("blankIcon"));
        return;
    }
    setCellImage(cell, statusImageName(item));
    cell->detailTextLabel()->setText(item.sourceUrlString());
    if (auto* bar = cell->findChild<QProgressBar*>(QStringLiteral("progress")))
        bar->setValue(item.bytesTotal() > 0
                ? int(1000 * double(item.bytesDownloaded()) / double(item.bytesTotal()))
                : 0);
}

std::optional<QString> DownloadsViewController::finishedFilePath(const DownloadItem& item)
{
    // The path is given only for a local file directly inside the downloads directory whose name
    // passes isSafeChildName, and which lstat finds to be a regular file or a symlink. lstat
    // checks the link itself, not its target. An empty downloads folder rejects every path.
    const QUrl url(item.destinationUrlString());
    if (!url.isLocalFile())
        return std::nullopt;
    const QString path = QDir::cleanPath(url.toLocalFile());
    const QString folder = QDir::cleanPath(Directory::downloadsDirectory());
    if (folder.isEmpty() || platform::Paths::deletingLastComponent(path) != folder
        || !platform::Paths::isSafeChildName(platform::Paths::lastComponent(path)))
        return std::nullopt;
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0
        || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
        return std::nullopt;
    return path;
}

void DownloadsViewController::didSelectRow(int section, int row)
{
    const DownloadItem item = itemAt(section, row);
    // A finished row dismisses the list even when its file can't be opened. Unfinished rows react
    // only when failed.
    if (section == Downloaded) {
        const std::optional<QString> path = finishedFilePath(item);
        if (path && m_browserDelegate)
            m_browserDelegate->showOpenedFile(QUrl::fromLocalFile(*path));
        dismiss();
        return;
    }
    if (item.downloadItemStatus() != DownloadItem::Failed)
        return;
    // A download that failed for want of space keeps its partial file only
    // while the user may still resume it: removing it is offered beside.
    QStringList buttons {localized("Retry"), localized("Resume")};
    if (item.failedForSpace())
        buttons.append(localized("Delete"));
    auto* alert
        = new platform::AlertView(item.filename(), item.errorMessage(), this, localized("Ok"), buttons);
    // The item is kept per alert until it is clicked (take) or destroyed, so the item stays tied
    // to its alert and a second click finds nothing.
    m_alerts.insert(alert, item);
    connect(alert, &QObject::destroyed, this, [this, alert] { m_alerts.remove(alert); });
    alert->show();
}

void DownloadsViewController::alertViewClickedButtonAtIndex(platform::AlertView* alertView, int buttonIndex)
{
    if (!m_alerts.contains(alertView))
        return;
    const DownloadItem item = m_alerts.take(alertView);
    // Any index outside 1 to 3 does nothing beyond dropping the entry.
    if (buttonIndex == 1)
        DownloadManager::shared().retryDownloadItem(item);
    else if (buttonIndex == 2)
        DownloadManager::shared().startDownloadingItem(item);
    else if (buttonIndex == 3)
        DownloadManager::shared().cancelDownloadItem(item);
}

// A finished download loses its file and then its record. An unfinished one is cancelled. Either
// way, editing ends and the lists are read again.
void DownloadsViewController::commitDelete(int section, int row)
{
    const DownloadItem item = itemAt(section, row);
    if (section == Downloaded) {
        // Only the download itself goes: a symlink is unlinked, never followed.
        if (const std::optional<QString> path = finishedFilePath(item))
            ::unlink(QFile::encodeName(*path).constData());
        DownloadManager::shared().removeDownloadedItem(item);
    } else {
        DownloadManager::shared().cancelDownloadItem(item);
    }
    setEditing(false, true);
    refresh();
}

void DownloadsViewController::showRowMenu(const QPoint& position)
{
    QListWidgetItem* tableItem = m_table->itemAt(position);
    if (!tableItem)
        return;
    const QPair<int, int> at = m_rows.value(m_table->row(tableItem), {-1, -1});
    if (at.first < 0)
        return;
    setEditing(true, false); // progress does not reload the rows meanwhile
    // exec runs the menu modally and returns the chosen action, or null when the menu is closed.
    QMenu menu(m_table);
    QAction* remove = menu.addAction(localized("Delete"));
    QAction* chosen = menu.exec(m_table->viewport()->mapToGlobal(position));
    setEditing(false, false);
    if (chosen == remove)
        commitDelete(at.first, at.second);
    else
        refresh();
}

void DownloadsViewController::doneClicked()
{
    dismiss();
}

void DownloadsViewController::openFolderClicked()
{
    if (m_browserDelegate)
        m_browserDelegate->showDownloadsFolder();
    dismiss();
}

void DownloadsViewController::dismiss()
{
    // The browser delegate closes the list when one is set; otherwise the controller dismisses
    // through its own navigation controller.
    if (m_browserDelegate)
        m_browserDelegate->dismissList();
    else if (navigationController())
        navigationController()->dismissViewController(true);
}

void DownloadsViewController::setBrowserDelegate(DownloaderViewController* browser)
{
    // Stored as given; a null delegate makes dismiss fall back to the navigation controller and
    // disables opening files.
    m_browserDelegate = browser;
}
