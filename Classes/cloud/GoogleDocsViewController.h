#pragma once

#include <QPointer>

#include "GoogleScreenUpdate.h"
#include "ListingCutNotice.h"
#include "core_ui/SideMenuDelegate.h"
#include "services/AtomFeed.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"

class QStandardItemModel;

// The cloud documents list, "Google Docs", which the places menu installs:
// one row per document and folder of the account, with the icon of its kind;
// a tap opens the document's page, a confirmed delete removes it at the
// service. While the client is not connected the list is empty and offers
// the sign-in, once each time the connection is lost.
class GoogleDocsViewController : public platform::ViewController, public SideMenuDelegate
{
    Q_OBJECT
public:
    explicit GoogleDocsViewController(QObject* parent = nullptr);
    ~GoogleDocsViewController() override;

    // Presents the sign-in screen; a sign-in makes the list fetch.
    void showLogin();
    // Redraws from the client's state (queued to the main thread).
    void updateUI();
    void editClicked();
    void backClicked();
    void updateBackButton();

    platform::TableView* tableView();
    platform::ActivityIndicatorView* activityIndicatorView() const { return m_activityIndicatorView; }
    // The entries the rows show.
    const QList<platform::AtomEntry>& entries() const { return m_entries; }
    ListingCutNotice* cutNotice() const { return m_cutNotice; }
    // Opens the page of a row's document.
    void rowTapped(int row);
    void commitDelete(int row);

    // The row image of a kind label.
    static QString iconNameForKind(const QString& kind);

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

private:
    void reloadData();
    void redraw();
    void layoutRows();
    void offerLoginIfDisconnected();

    QStandardItemModel* m_model = nullptr;
    QPointer<platform::TableView> m_tableView;
    QPointer<platform::ActivityIndicatorView> m_activityIndicatorView;
    QPointer<ListingCutNotice> m_cutNotice;
    QList<platform::AtomEntry> m_entries;
    bool m_loginOffered = false;
    bool m_errorShown = false;
    GoogleScreenUpdate m_update;
};
