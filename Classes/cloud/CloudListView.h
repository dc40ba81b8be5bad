#pragma once

#include <QPointer>

#include "CloudItemListModel.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/TableView.h"
#include "ui/View.h"

// The view of a cloud folder listing: the plain table in the cloud lists'
// look over a CloudItemListModel, with a grey spinner centred on it.
class CloudListView : public platform::View
{
    Q_OBJECT
public:
    explicit CloudListView(QWidget* parent = nullptr);

    platform::TableView* tableView() const { return m_table; }
    CloudItemListModel* model() const { return m_model; }
    platform::ActivityIndicatorView* spinner() const { return m_spinner; }

signals:
    // A click on a row outside edit mode.
    void itemTapped(int row);
    // A deletion the user confirmed.
    void deleteCommitted(int row);

private:
    QPointer<platform::TableView> m_table;
    CloudItemListModel* m_model;
    QPointer<platform::ActivityIndicatorView> m_spinner;
};
