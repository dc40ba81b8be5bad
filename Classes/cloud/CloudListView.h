#pragma once

#include <QPointer>

#include "CloudItemListModel.h"
#include "ListingCutNotice.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/TableView.h"
#include "ui/View.h"

// The view of a cloud folder listing: the plain table in the cloud lists'
// look over a CloudItemListModel, with a grey spinner centred on it and,
// above the rows of a cut listing, a line saying the list is incomplete.
class CloudListView : public platform::View
{
    Q_OBJECT
public:
    explicit CloudListView(QWidget* parent = nullptr);

    platform::TableView* tableView() const { return m_table; }
    CloudItemListModel* model() const { return m_model; }
    platform::ActivityIndicatorView* spinner() const { return m_spinner; }
    // Says, or stops saying, that the listing shown was cut.
    void setListingCut(bool cut);
    ListingCutNotice* cutNotice() const { return m_cutNotice; }

signals:
    // A click on a row outside edit mode.
    void itemTapped(int row);
    // A deletion the user confirmed.
    void deleteCommitted(int row);

private:
    void layoutParts();

    QPointer<platform::TableView> m_table;
    QPointer<ListingCutNotice> m_cutNotice;
    CloudItemListModel* m_model;
    QPointer<platform::ActivityIndicatorView> m_spinner;
};
