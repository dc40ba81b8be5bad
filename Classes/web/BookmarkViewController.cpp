/*
 * Shows the shared bookmarks as a list widget whose rows are cell widgets, in the map's key order,
 * with an "Add Bookmark" row last when hasAddRow() is true. A row number maps to a bookmark by its
 * position in the map, so it stays valid only until the map changes, and reloadData() rebuilds
 * every row from the map. Selecting and adding go through the browser delegate when one is set.
 * Deletions are saved at once, and the whole map is saved again when the view disappears.
 */
#include "BookmarkViewController.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>

#include "BookmarkManager.h"
#include "DownloaderViewController.h"
#include "core/Localization.h"
#include "ui/BarButtonItem.h"
#include "ui/Device.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"
#include "ui/TableViewCell.h"

namespace {

// Turns the Delete key on the list into commitDelete for the current row. It is owned by the list
// through its QObject parent and lives as long as the list.
class RowKeys : public QObject
{
public:
    RowKeys(QListWidget* table, BookmarkViewController* list)
        : QObject(table)
        , m_table(table)
        , m_list(list)
    {
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Every other event and key passes on to the list untouched.
        if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Delete)
            return false;
        const int row = m_table->currentRow();
        // The add row lies past the bookmark count, so Delete on it, or with no current row (-1),
        // removes nothing.
        if (row >= 0 && row < int(BookmarkManager::shared().bookmarks().size()))
            m_list->commitDelete(row);
        // Delete is consumed even when no bookmark was removed, so the list never handles it
        // itself.
        return true;
    }

private:
    QListWidget* m_table;
    BookmarkViewController* m_list;
};

} // namespace

BookmarkViewController::BookmarkViewController(QObject* parent)
    : platform::ViewController(parent)
{
    setTitle(localized("Bookmarks"));
    // The Done button appears exactly where hasAddRow() is also true, that is, off the pad layout.
    if (!platform::Device::isPad()) {
        navigationItem()->setRightBarButtonItem(new platform::BarButtonItem(localized("Done"),
            platform::BarButtonItem::Style::Done, [this](platform::BarButtonItem*) { backClicked(); }));
    }
}

void BookmarkViewController::loadView()
{
    m_table = new QListWidget;
    m_table->setObjectName(QStringLiteral("bookmarkTable"));
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu appears only over a bookmark row; empty space and the add row give no menu.
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        QListWidgetItem* item = m_table->itemAt(position);
        const int row = item ? m_table->row(item) : -1;
        if (row < 0 || (hasAddRow() && row == numberOfRows() - 1))
            return;
        QMenu menu(m_table);
        QAction* remove = menu.addAction(localized("Delete"));
        // exec blocks until the menu closes. The row was computed before it opened, and
        // commitDelete checks it again against the map.
        if (menu.exec(m_table->viewport()->mapToGlobal(position)) == remove)
            commitDelete(row);
    });
    m_table->installEventFilter(new RowKeys(m_table, this));
    setView(m_table);
    // Filled here because reloadData does nothing while m_table is still null.
    reloadData();
}

void BookmarkViewController::viewWillAppear(bool)
{
    // Rebuilds from the shared map each time the view shows, so bookmarks changed elsewhere
    // appear.
    reloadData();
}

void BookmarkViewController::viewDidDisappear(bool)
{
    // Stores the whole map whenever the list goes away, whether or not anything changed.
    BookmarkManager::shared().save();
}

bool BookmarkViewController::hasAddRow() const
{
    return !platform::Device::isPad();
}

int BookmarkViewController::numberOfRows() const
{
    // For example, three bookmarks give 4 rows off the pad layout and 3 on it.
    return int(BookmarkManager::shared().bookmarks().size()) + (hasAddRow() ? 1 : 0);
}

void BookmarkViewController::reloadData()
{
    if (!m_table)
        return;
    m_table->clear();
    const QMap<QString, QString>& bookmarks = BookmarkManager::shared().bookmarks();
    auto addRow = [this](const QString& text, const QString& detail) {
        auto* item = new QListWidgetItem(m_table);
        // Width 0 leaves the width to the list; only the height is fixed, to the cell default.
        item->setSizeHint(QSize(0, platform::TableViewCell::kDefaultHeight));
        auto* cell
            = new platform::TableViewCell(platform::TableViewCell::Style::Subtitle, QStringLiteral("cell"));
        cell->textLabel()->setText(text);
        cell->detailTextLabel()->setText(detail);
        // The row is a widget over the list, which never sees the click.
        connect(cell, &platform::TableViewCell::tapped, this, [this, item] {
            m_table->setCurrentItem(item);
            // The row is looked up at tap time rather than captured, so it matches the item's
            // position when tapped.
            didSelectRow(m_table->row(item));
        });
        m_table->setItemWidget(item, cell);
    };
    // Rows follow the map's key order, which didSelectRow and commitDelete rely on when they count
    // positions with std::next.
    for (auto it = bookmarks.cbegin(); it != bookmarks.cend(); ++it)
        addRow(it.key(), it.value());
    if (hasAddRow())
        addRow(localized("Add Bookmark"), QString());
}

// Row i below the bookmark count opens the i-th bookmark in key order, and the row just past them
// asks the browser to bookmark its page. Any other row returns without dismissing the list.
void BookmarkViewController::didSelectRow(int row)
{
    const QMap<QString, QString>& bookmarks = BookmarkManager::shared().bookmarks();
    if (row >= 0 && row < int(bookmarks.size())) {
        // std::next walks the map from its start, so this lookup takes time linear in the row
        // number.
        const QString address = std::next(bookmarks.cbegin(), row).value();
        if (m_browserDelegate)
            m_browserDelegate->loadPage(address);
    } else if (hasAddRow() && row == int(bookmarks.size())) {
        if (m_browserDelegate)
            m_browserDelegate->bookmarkPage();
    } else {
        return;
    }
    // The list is dismissed only after a valid row was acted on, even when no delegate is set.
    dismiss();
}

void BookmarkViewController::commitDelete(int row)
{
    QMap<QString, QString>& bookmarks = BookmarkManager::shared().bookmarks();
    if (row < 0 || row >= int(bookmarks.size()))
        return;
    // Erases by position in the same key order that reloadData used, then rebuilds the rows and
    // stores the map at once.
    bookmarks.erase(std::next(bookmarks.begin(), row));
    reloadData();
    BookmarkManager::shared().save();
}

void BookmarkViewController::commitInsert()
{
    // The reload and save below follow this call, so any bookmark the browser has added by then is
    // shown and stored.
    if (m_browserDelegate)
        m_browserDelegate->bookmarkPage();
    dismiss();
    reloadData();
    BookmarkManager::shared().save();
}

void BookmarkViewController::backClicked()
{
    dismiss();
}

// With a browser delegate the delegate closes the list; otherwise the navigation controller
// dismisses it; with neither, nothing happens.
void BookmarkViewController::dismiss()
{
    if (m_browserDelegate)
        m_browserDelegate->dismissList();
    else if (navigationController())
        navigationController()->dismissViewController(true);
}

void BookmarkViewController::setBrowserDelegate(DownloaderViewController* browser)
{
    // Held as a QPointer, so a destroyed browser reads as null and every delegate call is then
    // skipped.
    m_browserDelegate = browser;
}
