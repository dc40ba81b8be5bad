/*
 * Holds the cloud items a list shows, as a flat Qt list model. setItems resets the whole model,
 * removeItem removes one row with the matching signals, and data gives each row's name and icon.
 * applyListLook sets the shared row height and colours on a table.
 */
#include "CloudItemListModel.h"

#include "core/Configuration.h"
#include "core_ui/FileIconManager.h"
#include "foundation/Paths.h"
#include "ui/Device.h"
#include "ui/Image.h"
#include "ui/TableView.h"

CloudItemListModel::CloudItemListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void CloudItemListModel::setItems(const QList<platform::CloudItem>& items)
{
    beginResetModel();
    m_items = items;
    endResetModel();
}

platform::CloudItem CloudItemListModel::item(int row) const
{
    // Out-of-range rows give a default item rather than failing, so callers can read any row.
    return row >= 0 && row < m_items.size() ? m_items.at(row) : platform::CloudItem();
}

void CloudItemListModel::removeItem(int row)
{
    if (row < 0 || row >= m_items.size())
        return;
    // Invalid rows are rejected before any signal is sent, which keeps the begin and end calls
    // paired.
    beginRemoveRows({}, row, row);
    m_items.removeAt(row);
    endRemoveRows();
}

int CloudItemListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent has no children.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant CloudItemListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const platform::CloudItem& item = m_items.at(index.row());
    if (role == Qt::DisplayRole)
        return item.name;
    if (role == Qt::DecorationRole)
        return item.isFolder
            ? platform::Image::named(QStringLiteral("folderIconPro"))
            : FileIconManager::iconForFileExtension(platform::Paths::pathExtension(item.name));
    return {};
}

void CloudItemListModel::applyListLook(platform::TableView* table)
{
    const Configuration& configuration = Configuration::current();
    table->setRowHeight(platform::Device::isPad() ? 66 : 55);
    table->setBackgroundColor(configuration.backgroundColor());
    table->setSeparatorColor(configuration.separatorColor());
    table->setTextColor(configuration.textColor());
}
