/*
 * Lays out a cloud listing with a notice strip at the top, the table over the model below it and a
 * spinner near the middle. Row selections made outside edit mode and confirmed deletions are
 * passed on as row numbers. layoutParts runs on every layout pass and whenever the cut state
 * changes, so the table always starts below the height the notice asks for.
 */
#include "CloudListView.h"

#include "ui/ActivityIndicatorView.h"
#include "ui/TableView.h"

CloudListView::CloudListView(QWidget* parent)
    : platform::View(parent)
    , m_model(new CloudItemListModel(this))
{
    m_table = new platform::TableView(platform::TableView::Style::Plain, this);
    m_table->setObjectName(QStringLiteral("cloudTable"));
    CloudItemListModel::applyListLook(m_table);
    m_table->setModel(m_model);
    m_cutNotice = new ListingCutNotice(this);
    // Taps made while the table is in edit mode are dropped, so editing never opens an item.
    connect(m_table, &platform::TableView::rowSelected, this, [this](const QModelIndex& index) {
        if (!m_table->isEditing())
            emit itemTapped(index.row());
    });
    connect(m_table, &platform::TableView::deleteRequested, this,
        [this](const QModelIndex& index) { emit deleteCommitted(index.row()); });

    m_spinner = new platform::ActivityIndicatorView(platform::ActivityIndicatorView::Style::Gray, this);
    // A 20x20 box centred horizontally and lifted 12 above the middle: for a 320x480 view it sits
    // at (150, 218).
    m_spinner->setGeometry(width() / 2 - 10, height() / 2 - 10 - 12, 20, 20);
    platform::setAutoresizingMask(m_spinner, platform::FlexibleMargins);
    setLayoutHandler([this] { layoutParts(); });
    layoutParts();
}

void CloudListView::setListingCut(bool cut)
{
    m_cutNotice->setCut(cut);
    layoutParts();
}

void CloudListView::layoutParts()
{
    const int noticeHeight = m_cutNotice->heightAbove(width());
    m_cutNotice->setGeometry(0, 0, width(), noticeHeight);
    // The table takes all the height left below the notice, and the whole view when the notice's
    // height is zero.
    m_table->setGeometry(0, noticeHeight, width(), height() - noticeHeight);
    m_spinner->move(width() / 2 - 10, height() / 2 - 10 - 12);
}
