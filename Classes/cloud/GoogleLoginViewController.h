#pragma once

#include <functional>

#include <QPointer>

#include "GoogleScreenUpdate.h"
#include "core_ui/ButtonCell.h"
#include "core_ui/CheckboxCell.h"
#include "core_ui/EditableCell.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"

class QStandardItemModel;

// The sign-in screen of the cloud documents, "Google Login": the account
// name, the password with "Remember Password", and "Login", "Cancel" and
// "Create New Account". A sign-in is a list fetch that ends without error;
// then the screen tells its delegate and dismisses itself. A refusal shows
// "Access Denied" and keeps the fields.
class GoogleLoginViewController : public platform::ViewController
{
    Q_OBJECT
public:
    using Selector = std::function<void(GoogleLoginViewController*)>;

    explicit GoogleLoginViewController(QObject* parent = nullptr);
    ~GoogleLoginViewController() override;

    // Told after a successful sign-in, with this screen; not owned.
    void setDelegate(QObject* delegate, Selector selector);

    // The client's progress: the spinner while the sign-in runs, then the
    // refusal or the delegate.
    void updateUI();

    // A tap on a row: section 2 holds Login, Cancel, Create New Account.
    void tableViewDidSelectRow(int section, int row);
    platform::TableView* tableView();
    EditableCell* loginCell() const { return m_loginCell; }
    EditableCell* passwordCell() const { return m_passwordCell; }
    CheckboxCell* savePasswordCell() const { return m_savePasswordCell; }
    ButtonCell* buttonCell(int row) const;
    platform::ActivityIndicatorView* activityIndicatorView() const { return m_activityIndicatorView; }

    enum ButtonRow { LoginRow, CancelRow, CreateAccountRow };

protected:
    void loadView() override;

private:
    void updateButtons();
    void redraw();

    QPointer<QObject> m_delegate;
    Selector m_selector;
    QStandardItemModel* m_model = nullptr;
    QPointer<platform::TableView> m_tableView;
    QPointer<EditableCell> m_loginCell;
    QPointer<EditableCell> m_passwordCell;
    QPointer<CheckboxCell> m_savePasswordCell;
    QList<QPointer<ButtonCell>> m_buttons;
    QPointer<platform::ActivityIndicatorView> m_activityIndicatorView;
    GoogleScreenUpdate m_update;
};
