#pragma once

#include <QAbstractListModel>
#include <QList>

#include "services/CloudItem.h"

namespace platform {
class TableView;
}

// The rows of a cloud folder: each item's name, with the folder image for
// folders and the file-type icon of the name's extension for files.
class CloudItemListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit CloudItemListModel(QObject* parent = nullptr);

    const QList<platform::CloudItem>& items() const { return m_items; }
    void setItems(const QList<platform::CloudItem>& items);
    platform::CloudItem item(int row) const;
    void removeItem(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The look the cloud lists share: rows 66 points high on the tablet
    // layout and 55 on the phone, the theme's colours.
    static void applyListLook(platform::TableView* table);

private:
    QList<platform::CloudItem> m_items;
};
