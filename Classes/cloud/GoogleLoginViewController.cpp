/*
 * Builds and runs the sign-in screen on top of the shared Google client. loadView lays out a
 * grouped table with three sections: the login field, the password field with its checkbox, and
 * the three buttons. It routes taps, Return and Escape to tableViewDidSelectRow. A Login tap
 * stores the credentials on the client and starts a document-list fetch with this screen as the
 * client's delegate. Every client callback goes through updateUI, which folds them into one redraw
 * on the next event-loop turn. redraw shows the spinner, an error alert, or hands off to the
 * stored callback and dismisses.
 */
#include "GoogleLoginViewController.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>

#include "cloud_google/Google.h"
#include "core/Configuration.h"
#include "core/Localization.h"
#include "core_ui/ButtonCell.h"
#include "core_ui/CheckboxCell.h"
#include "core_ui/EditableCell.h"
#include "net/HttpClient.h"
#include "services/CloudServiceSettings.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/AlertView.h"
#include "ui/TableView.h"
#include "ui/UrlOpener.h"
#include "ui/View.h"

namespace {

// Index of the buttons section, the third heading appended in loadView. Taps, Return and Escape
// all reach Login and Cancel through it, so it must match the order of the section() calls.
constexpr int kButtonSection = 2;

} // namespace

GoogleLoginViewController::GoogleLoginViewController(QObject* parent)
    : platform::ViewController(parent)
{
    setTitle(QStringLiteral("Google Login"));
}

// Clears the client's delegate only while it still points at this screen, so a screen that has
// since taken over the client keeps it.
GoogleLoginViewController::~GoogleLoginViewController()
{
    Google& google = Google::shared();
    if (google.delegate() == this)
        google.setDelegate(nullptr, {});
}

void GoogleLoginViewController::setDelegate(QObject* delegate, Selector selector)
{
    m_delegate = delegate;
    m_selector = std::move(selector);
}

platform::TableView* GoogleLoginViewController::tableView()
{
    // Calling view() makes sure loadView has run, so the table exists; before that m_tableView
    // would still be null.
    view();
    return m_tableView;
}

ButtonCell* GoogleLoginViewController::buttonCell(int row) const
{
    // A row outside 0 to 2, such as -1 or 3, gives nullptr. An entry can also be null once its
    // cell is destroyed, since the list holds QPointers.
    return row >= 0 && row < m_buttons.size() ? m_buttons.at(row).data() : nullptr;
}

void GoogleLoginViewController::loadView()
{
    auto* root = new platform::View;
    root->resize(320, 480);
    root->setBackgroundColor(Configuration::current().backgroundColor());
    auto* table = new platform::TableView(platform::TableView::Style::Grouped, root);
    table->setObjectName(QStringLiteral("loginTable"));
    table->setBackgroundColor(Configuration::current().backgroundColor());
    table->setTextColor(Configuration::current().textColor());
    table->setGeometry(root->rect());
    platform::setAutoresizingMask(table, platform::FlexibleSize);
    // The model holds only heading and row items; each cell widget is laid over its row with
    // setIndexWidget.
    m_model = new QStandardItemModel(this);
    table->setModel(m_model);
    m_tableView = table;

    const Google& google = Google::shared();
    const bool savePassword = Configuration::current().savePassword();
    // Appends a top-level heading. Sections are numbered by append order: 0 Login, 1 Password, 2
    // buttons.
    auto section = [this](const QString& header) {
        auto* heading = new QStandardItem(header);
        heading->setFlags(Qt::ItemIsEnabled);
        m_model->appendRow(heading);
        return heading;
    };
    // Appends a child row under the heading and places the cell on it. The row index is read after
    // appending, so the checkbox, the second row under Password, gets 1. The tap lambda captures
    // both numbers by value, so a checkbox tap arrives as (1, 1).
    auto row = [this](QStandardItem* heading, platform::TableViewCell* cell, int sectionIndex) {
        auto* item = new QStandardItem;
        item->setFlags(Qt::ItemIsEnabled);
        heading->appendRow(item);
        m_tableView->setIndexWidget(item->index(), cell);
        const int rowIndex = item->row();
        connect(cell, &platform::TableViewCell::tapped, this,
            [this, sectionIndex, rowIndex] { tableViewDidSelectRow(sectionIndex, rowIndex); });
    };

    QStandardItem* login = section(QStringLiteral("Login:"));
    m_loginCell = new EditableCell(platform::TableViewCell::Style::Default, QStringLiteral("loginCell"));
    m_loginCell->textField()->setPlaceholderText(QStringLiteral("Gmail Login"));
    m_loginCell->textField()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    if (!google.login().isEmpty())
        m_loginCell->textField()->setText(google.login());
    row(login, m_loginCell, 0);

    QStandardItem* password = section(QStringLiteral("Password:"));
    m_passwordCell
        = new EditableCell(platform::TableViewCell::Style::Default, QStringLiteral("passwordCell"));
    m_passwordCell->textField()->setEchoMode(QLineEdit::Password);
    m_passwordCell->textField()->setPlaceholderText(localized("Password"));
    // The stored password is filled in only when saving passwords is turned on in the
    // configuration; otherwise the field starts empty.
    if (savePassword)
        m_passwordCell->textField()->setText(google.password());
    row(password, m_passwordCell, 1);
    m_savePasswordCell = new CheckboxCell(QRect(), QStringLiteral("savePasswordCell"));
    m_savePasswordCell->textLabel()->setText(localized("Remember Password"));
    m_savePasswordCell->setChecked(savePassword);
    row(password, m_savePasswordCell, 1);

    QStandardItem* buttons = section(QString());
    // This order fixes the row indices 0, 1 and 2 to match ButtonRow. m_buttons keeps the same
    // order for buttonCell and updateButtons.
    for (const char* title : {"Login", "Cancel", "Create New Account"}) {
        auto* cell = new ButtonCell(platform::TableViewCell::Style::Default, QStringLiteral("buttonCell"));
        cell->setText(localized(title));
        m_buttons.append(cell);
        row(buttons, cell, kButtonSection);
    }
    // Child rows stay hidden under their headings until expanded.
    table->expandAll();
    // The keys: Tab goes field, field, Remember Password, Login, Cancel,
    // Create New Account; Return in a field is Login, Escape is Cancel.
    table->setFocusPolicy(Qt::NoFocus);
    m_savePasswordCell->setFocusPolicy(Qt::StrongFocus);
    QWidget* previous = m_loginCell->textField();
    // Chains the tab order pairwise, each widget placed after the one before it, starting from the
    // login field.
    for (QWidget* next : std::initializer_list<QWidget*> {m_passwordCell->textField(), m_savePasswordCell,
             m_buttons.value(LoginRow), m_buttons.value(CancelRow), m_buttons.value(CreateAccountRow)}) {
        QWidget::setTabOrder(previous, next);
        previous = next;
    }
    for (EditableCell* cell : {m_loginCell.data(), m_passwordCell.data()})
        connect(cell->textField(), &QLineEdit::returnPressed, this,
            [this] { tableViewDidSelectRow(kButtonSection, LoginRow); });
    // The root's filter catches Escape, as described in eventFilter.
    root->installEventFilter(this);

    m_activityIndicatorView
        = new platform::ActivityIndicatorView(platform::ActivityIndicatorView::Style::White, root);
    // For the 320 by 480 root, the 20 by 20 spinner is centred on x 160 and y (480 − 108) / 2 =
    // 186, above the vertical middle.
    m_activityIndicatorView->setGeometry(root->width() / 2 - 10, (root->height() - 108) / 2 - 10, 20, 20);
    platform::setAutoresizingMask(m_activityIndicatorView, platform::FlexibleMargins);
    setView(root);
    // Sets the buttons' state at once, so a fetch already running when the screen is built leaves
    // them disabled.
    updateButtons();
}

bool GoogleLoginViewController::eventFilter(QObject* watched, QEvent* event)
{
    // Escape acts only when the event is delivered to the root view itself; it becomes Cancel and
    // is consumed. Every other event goes to the base class.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape
        && watched == view()) {
        tableViewDidSelectRow(kButtonSection, CancelRow);
        return true;
    }
    return platform::ViewController::eventFilter(watched, event);
}

void GoogleLoginViewController::updateButtons()
{
    // The buttons are disabled while the client's list fetch runs and enabled otherwise; null
    // entries are skipped, and update() repaints each cell.
    const bool enabled = !Google::shared().isDocListFetchInFlight();
    for (ButtonCell* cell : std::as_const(m_buttons)) {
        if (cell) {
            cell->setEnabled(enabled);
            cell->update();
        }
    }
}

void GoogleLoginViewController::tableViewDidSelectRow(int section, int row)
{
    Google& google = Google::shared();
    // While the sign-in runs every tap is ignored.
    if (google.isDocListFetchInFlight())
        return;
    // Row 1 of section 1 is the Remember Password checkbox. A tap on it only toggles it and never
    // signs in.
    if (section == 1 && row == 1 && m_savePasswordCell) {
        m_savePasswordCell->setChecked(!m_savePasswordCell->isChecked());
        return;
    }
    if (section != kButtonSection)
        return;
    if (row == LoginRow) {
        google.setLogin(m_loginCell->textField()->text());
        // Told once: the next attempts from this screen keep it the same way.
        if (!google.setPassword(m_passwordCell->textField()->text()) && !std::exchange(m_toldNotStored, true))
            (new platform::AlertView(localized("The password can't be stored on this system."),
                 localized("It is used until you quit and will not be remembered."), nullptr,
                 localized("Ok")))
                ->show();
        // The checkbox choice reaches the configuration only on a Login attempt, not when it is
        // toggled.
        Configuration::current().setSavePassword(m_savePasswordCell->isChecked());
        // This makes the screen the client's delegate, so each step of the fetch calls updateUI.
        // The buttons are disabled right after because the fetch is now in flight.
        google.fetchDocListWithDelegate(this, [this](Google*) { updateUI(); });
        updateButtons();
    } else if (row == CancelRow) {
        // Clears the client's upload flag, which the upload panel sets before it presents this
        // screen.
        google.setUploadInProgress(false);
        dismissViewController(true);
    } else if (row == CreateAccountRow) {
        platform::UrlOpener::shared().openUrl(platform::CloudServiceSettings::url(
            platform::CloudServiceSettings::GoogleAccountHelp, QString()));
    }
}

void GoogleLoginViewController::updateUI()
{
    // Several client callbacks in one event-loop turn lead to a single redraw.
    m_update.request(this, [this] { redraw(); });
}

void GoogleLoginViewController::redraw()
{
    Google& google = Google::shared();
    // While the fetch runs, the only effect is the spinner; the buttons stay as updateButtons left
    // them.
    if (google.isDocListFetchInFlight()) {
        if (m_activityIndicatorView)
            m_activityIndicatorView->startAnimating();
        return;
    }
    if (m_activityIndicatorView)
        m_activityIndicatorView->stopAnimating();
    if (const std::optional<platform::Error>& error = google.docListFetchError()) {
        // On an error the buttons come back and the fields keep their text, so the user can
        // correct and retry.
        updateButtons();
        // A server that never answered refused nothing: the password may be right.
        if (error->is(platform::HttpReply::NetworkError))
            (new platform::AlertView(localized("Google Docs cannot be reached."),
                 localized("Check the Internet connection and try again."), nullptr, QStringLiteral("Okay")))
                ->show();
        else
            (new platform::AlertView(QStringLiteral("Access Denied"),
                 QStringLiteral("Please check username/password and Internet connectivity."), nullptr,
                 QStringLiteral("Okay")))
                ->show();
        return;
    }
    // Detaches before calling back, so later client steps no longer reach this screen.
    if (google.delegate() == this)
        google.setDelegate(nullptr, {});
    // The delegate may close this screen.
    QPointer<GoogleLoginViewController> self = this;
    // m_delegate only guards that the delegate still exists; the selector is what is actually
    // called.
    if (m_delegate && m_selector)
        m_selector(this);
    if (self)
        dismissViewController(true);
}
