/*
 * Drives the Google screens against a FakeGoogleService serving a temporary folder: the sign-in
 * screen, the document list, a document's page and the web preview. Each test builds its screens
 * on a fresh Window inside a NavigationController. It acts through the controllers' row and button
 * entry points or through real key and mouse events, and polls with waitFor because signing in,
 * listing and downloading finish asynchronously on the shared Google object. Results are read from
 * that object, from alerts found by title, from the requests the fake recorded and from files in
 * the documents folder. GoogleLoginKeys reuses the fixture for keyboard-only use, where each key
 * goes to whichever window is active.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>

#include "cloud/GoogleDocsViewController.h"
#include "cloud/GoogleFilePropertyViewController.h"
#include "cloud/GoogleLoginViewController.h"
#include "cloud/WebPreviewViewController.h"
#include "cloud_google/Google.h"
#include "core/Configuration.h"
#include "core/Directory.h"
#include "core_ui/ButtonCell.h"
#include "core_ui/CheckboxCell.h"
#include "core_ui/EditableCell.h"
#include "foundation/Keychain.h"
#include "services/CloudItem.h"
#include "support/Alerts.h"
#include "support/FakeGoogleService.h"
#include "support/HttpFixtureServer.h"
#include "support/InMemoryKeychain.h"
#include "support/TestEnvironment.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"
#include "ui/Window.h"

using namespace platform;
using testsupport::alertTitled;
using testsupport::dismissAlerts;
using testsupport::FakeCloudServer;
using testsupport::FakeGoogleService;
using testsupport::waitFor;
using testsupport::writeFile;

namespace {

// Credentials the fake accepts, as the successful sign-ins below show.
const QString kLogin = FakeGoogleService::login();
const QString kPassword = FakeGoogleService::password();

Google& google()
{
    return Google::shared();
}

// Counts recorded requests whose target begins with targetStart, so query strings and longer paths
// under that prefix count too.
int countRequests(const FakeCloudServer& server, const QByteArray& targetStart)
{
    int count = 0;
    for (const FakeCloudServer::Request& request : server.requests())
        count += request.target.startsWith(targetStart) ? 1 : 0;
    return count;
}

} // namespace

class GoogleScreens : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Reset here and again in TearDown, around each test.
        Application::shared().reset();
        root = testsupport::tempFolder() + QStringLiteral("/remote");
        writeFile(root + QStringLiteral("/Notes.txt"), "plain text");
        // Five entries in all: a folder plus these four files, which the list test expects in the
        // order Folder, Budget.csv, Notes.txt, Other.bin, Report.pdf.
        writeFile(root + QStringLiteral("/Report.pdf"), "%PDF");
        writeFile(root + QStringLiteral("/Budget.csv"), "1\t2\n");
        writeFile(root + QStringLiteral("/Other.bin"), "?");
        QDir().mkpath(root + QStringLiteral("/Folder"));
        server = std::make_unique<FakeGoogleService>(root);
        documents = testsupport::documentsFolder();
        QDir().mkpath(documents);
        // Downloads are checked in documents, so it becomes the current directory.
        Directory::setCurrentDirectory(documents);
        // Owned here and deleted in TearDown after the alerts are dismissed.
        window = new Window;
        window->resize(800, 600);
    }

    void TearDown() override
    {
        dismissAlerts();
        delete window;
        // Google outlives each test and may still hold a callback set by a screen, so its delegate
        // is cleared.
        google().setDelegate(nullptr, {});
        Application::shared().reset();
    }

    // A screen inside a navigation controller, on a shown window.
    void show(ViewController* screen)
    {
        // The new navigation controller becomes the window's root; navigation always points at the
        // latest one.
        navigation = new NavigationController(screen);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
    }

    GoogleLoginViewController* presentedLogin() const
    {
        // Null when nothing has been shown yet or the presented screen is not a sign-in screen.
        return navigation ? qobject_cast<GoogleLoginViewController*>(navigation->presentedViewController())
                          : nullptr;
    }

    QString root;
    QString documents;
    std::unique_ptr<FakeGoogleService> server;
    Window* window = nullptr;
    NavigationController* navigation = nullptr;
};

TEST_F(GoogleScreens, LoginFillsStoredValuesFetchesOnceAndTellsItsDelegate)
{
    google().setLogin(kLogin);
    google().setPassword(QStringLiteral("stored"));
    // With saving turned off, the login is filled in but the stored password is not, and the box
    // is unchecked.
    Configuration::current().setSavePassword(false);
    {
        GoogleLoginViewController screen;
        // The view is built before the fields are read.
        screen.view();
        EXPECT_EQ(screen.loginCell()->textField()->text(), kLogin);
        EXPECT_EQ(screen.passwordCell()->textField()->text(), QString());
        EXPECT_FALSE(screen.savePasswordCell()->isChecked());
    }
    // Turned back on, so the screen presented below fills in the stored password.
    Configuration::current().setSavePassword(true);

    auto* host = new ViewController;
    show(host);
    auto* login = new GoogleLoginViewController;
    int told = 0;
    QObject receiver;
    // told counts delegate calls; receiver only owns the callback.
    login->setDelegate(&receiver, [&](GoogleLoginViewController*) { ++told; });
    ASSERT_TRUE(navigation->presentViewController(login, false));
    EXPECT_EQ(login->passwordCell()->textField()->text(), QStringLiteral("stored"));
    EXPECT_TRUE(login->savePasswordCell()->isChecked());

    // A wrong password: refused, the fields stay, the buttons come back.
    login->passwordCell()->textField()->setText(QStringLiteral("wrong"));
    // Selects the login row in section 2; its button is disabled at once while the sign-in is
    // pending.
    login->tableViewDidSelectRow(2, GoogleLoginViewController::LoginRow);
    EXPECT_FALSE(login->buttonCell(GoogleLoginViewController::LoginRow)->enabled());
    ASSERT_TRUE(waitFor([] { return alertTitled(QStringLiteral("Access Denied")) != nullptr; }));
    EXPECT_EQ(alertTitled(QStringLiteral("Access Denied"))->message(),
        QStringLiteral("Please check username/password and Internet connectivity."));
    dismissAlerts();
    EXPECT_EQ(login->passwordCell()->textField()->text(), QStringLiteral("wrong"));
    EXPECT_TRUE(login->buttonCell(GoogleLoginViewController::LoginRow)->enabled());
    // A refused sign-in does not call the delegate.
    EXPECT_EQ(told, 0);

    // Two quick taps: one sign-in, one list; then the delegate, and it goes.
    server->clearRequests();
    QPointer<GoogleLoginViewController> guard = login;
    login->passwordCell()->textField()->setText(kPassword);
    // The second selection arrives while the first sign-in is pending, and the request counts show
    // it starts nothing new.
    login->tableViewDidSelectRow(2, GoogleLoginViewController::LoginRow);
    login->tableViewDidSelectRow(2, GoogleLoginViewController::LoginRow);
    ASSERT_TRUE(waitFor([&] { return told == 1; }));
    // The controller is destroyed after telling its delegate, which nulls the QPointer.
    ASSERT_TRUE(waitFor([&] { return !guard; }));
    EXPECT_EQ(countRequests(*server, "/accounts/ClientLogin"), 1);
    EXPECT_EQ(countRequests(*server, "/feeds/default/private/full"), 1);
    EXPECT_EQ(google().password(), kPassword);
    EXPECT_TRUE(google().isConnected());
    // No delegate is left on Google afterwards.
    EXPECT_EQ(google().delegate(), nullptr);
}

// A system without a secret store: the password typed is used for this run
// (the sign-in goes out with it) and the user is told it won't be remembered.
TEST_F(GoogleScreens, WithoutASecretStoreThePasswordServesThisRunAndSaysSo)
{
    auto keychain = std::make_shared<InMemoryKeychain>();
    // The keychain refuses every read and write.
    keychain->setFailReads(true);
    keychain->setFailWrites(true);
    Keychain::shared().setBackend(keychain);
    google().setLogin(kLogin);
    Configuration::current().setSavePassword(true);
    auto* host = new ViewController;
    show(host);
    auto* login = new GoogleLoginViewController;
    int told = 0;
    QObject receiver;
    login->setDelegate(&receiver, [&](GoogleLoginViewController*) { ++told; });
    ASSERT_TRUE(navigation->presentViewController(login, false));
    server->clearRequests();
    login->passwordCell()->textField()->setText(kPassword);
    login->tableViewDidSelectRow(2, GoogleLoginViewController::LoginRow);
    // The warning is already up right after the selection, before the sign-in answers.
    EXPECT_TRUE(alertTitled(QStringLiteral("The password can't be stored on this system.")));
    // Waiting for either outcome makes an unexpected refusal fail the check below instead of
    // timing out.
    ASSERT_TRUE(waitFor([&] { return told == 1 || alertTitled(QStringLiteral("Access Denied")); }));
    EXPECT_EQ(told, 1);
    EXPECT_EQ(countRequests(*server, "/accounts/ClientLogin"), 1);
    EXPECT_TRUE(google().isConnected());
    EXPECT_EQ(google().password(), kPassword);
    // The typed password is held only in memory.
    EXPECT_EQ(keychain->itemCount(), 0); // nothing written anywhere
    google().setPassword(std::nullopt);
    EXPECT_EQ(google().password(), QString());
}

TEST_F(GoogleScreens, LoginCancelClearsTheBusyFlag)
{
    auto* host = new ViewController;
    show(host);
    auto* login = new GoogleLoginViewController;
    ASSERT_TRUE(navigation->presentViewController(login, false));
    // Cancel must clear this flag, whoever set it.
    google().setUploadInProgress(true);
    login->tableViewDidSelectRow(2, GoogleLoginViewController::CancelRow);
    EXPECT_FALSE(google().isUploadInProgress());
    // The screen is dismissed asynchronously.
    ASSERT_TRUE(waitFor([&] { return navigation->presentedViewController() == nullptr; }));
}

TEST_F(GoogleScreens, ListAsksForTheSignInThenShowsTheDocuments)
{
    auto* list = new GoogleDocsViewController;
    show(list);
    // Shown without a connection, the list presents the sign-in screen by itself and holds no
    // entries.
    ASSERT_TRUE(waitFor([&] { return presentedLogin() != nullptr; }));
    EXPECT_EQ(list->entries().size(), 0);
    GoogleLoginViewController* login = presentedLogin();
    login->loginCell()->textField()->setText(kLogin);
    login->passwordCell()->textField()->setText(kPassword);
    login->tableViewDidSelectRow(2, GoogleLoginViewController::LoginRow);
    // The sign-in screen closes and all five remote entries arrive.
    ASSERT_TRUE(waitFor([&] { return !presentedLogin() && list->entries().size() == 5; }));

    QStringList titles;
    for (const AtomEntry& entry : list->entries())
        titles << entry.title;
    EXPECT_EQ(titles, (QStringList {"Folder", "Budget.csv", "Notes.txt", "Other.bin", "Report.pdf"}));
    // Row 1, Budget.csv, carries an icon.
    EXPECT_FALSE(list->tableView()->model()->index(1, 0).data(Qt::DecorationRole).isNull());
    EXPECT_EQ(
        GoogleDocsViewController::iconNameForKind(QStringLiteral("spreadsheet")), QStringLiteral("csvIcon"));
    EXPECT_EQ(
        GoogleDocsViewController::iconNameForKind(QStringLiteral("document")), QStringLiteral("txtIcon"));
    EXPECT_EQ(GoogleDocsViewController::iconNameForKind(QStringLiteral("pdf")), QStringLiteral("pdfIcon"));
    EXPECT_EQ(
        GoogleDocsViewController::iconNameForKind(QStringLiteral("folder")), QStringLiteral("blankIcon"));

    // Edit shows Done, and back.
    list->editClicked();
    EXPECT_TRUE(list->tableView()->isEditing());
    EXPECT_EQ(list->navigationItem()->rightBarButtonItem()->systemItem(), BarButtonItem::SystemItem::Done);
    list->editClicked();
    EXPECT_EQ(list->navigationItem()->rightBarButtonItem()->systemItem(), BarButtonItem::SystemItem::Edit);

    // Deleting a row removes it once the new list arrives.
    list->commitDelete(3);
    ASSERT_TRUE(waitFor([&] { return list->entries().size() == 4 && !google().isDocListFetchInFlight(); }));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/Other.bin")));

    // Losing the password loses the connection: the list offers the sign-in again.
    google().setPassword(std::nullopt);
    list->updateUI();
    ASSERT_TRUE(waitFor([&] { return presentedLogin() != nullptr; }));
    EXPECT_EQ(list->entries().size(), 0);
}

// An account holding more documents than a listing takes: the first ones,
// and the screen says above them that the list is incomplete.
TEST_F(GoogleScreens, AListCutAtItsBoundSaysItIsIncomplete)
{
    // Listings are cut after three entries; the guard sets the bound back to 0 even when an ASSERT
    // returns early.
    CloudDecoders::setListingBoundForTesting(3);
    const QScopeGuard restore([] { CloudDecoders::setListingBoundForTesting(0); });
    // Signed in before the list is shown, so the list fetches straight away instead of asking for
    // credentials.
    ASSERT_TRUE(server->signIn());
    auto* list = new GoogleDocsViewController;
    show(list);
    ASSERT_TRUE(waitFor([&] {
        return !google().isDocListFetchInFlight() && list->entries().size() == 3
            && list->cutNotice()->isVisible();
    })) << list->entries().size();
    const QString said = list->cutNotice()->text();
    EXPECT_TRUE(said.contains(QLatin1String("incomplete"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QLatin1String("first 3 items"))) << said.toStdString();
    // The table starts one pixel below the notice: QRect::bottom is the notice's last row of
    // pixels, so +1 is the first row below it.
    EXPECT_EQ(list->tableView()->geometry().top(), list->cutNotice()->geometry().bottom() + 1);
    // Saved beside the test binary for inspection by eye; nothing compares it.
    window->grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/GoogleListCut.png"));

    // All five within a larger bound: nothing said.
    CloudDecoders::setListingBoundForTesting(10);
    // Refetches with the list as delegate, so it redraws when the five entries arrive.
    google().fetchDocListWithDelegate(list, [list](Google*) { list->updateUI(); });
    ASSERT_TRUE(waitFor([&] { return !google().isDocListFetchInFlight() && list->entries().size() == 5; }));
    EXPECT_FALSE(list->cutNotice()->isVisible());
    // With the notice hidden, the table moves back to the top.
    EXPECT_EQ(list->tableView()->geometry().top(), 0);
}

TEST_F(GoogleScreens, DocumentPageShowsStatusWhileBusyAndTheOutcome)
{
    ASSERT_TRUE(server->signIn());
    const QList<AtomEntry> entries = google().docListFeed()->entries;
    // Looks up an entry of the signed-in listing by title; an unknown title gives an empty entry.
    const auto entry = [&](const QString& title) {
        for (const AtomEntry& e : entries) {
            if (e.title == title)
                return e;
        }
        return AtomEntry();
    };
    auto* page = new GoogleFilePropertyViewController;
    page->setDocument(entry(QStringLiteral("Notes.txt")));
    page->setDocumentType(QStringLiteral("document"));
    show(new ViewController);
    navigation->pushViewController(page, false);
    // Two sections when idle. While Google is busy a third, holding a progress cell, appears and
    // the back button is hidden.
    EXPECT_EQ(page->numberOfSections(), 2);
    EXPECT_FALSE(page->navigationItem()->hidesBackButton());

    google().setUploadInProgress(true);
    page->updateUI();
    ASSERT_TRUE(waitFor([&] { return page->progressCell() != nullptr; }));
    EXPECT_EQ(page->numberOfSections(), 3);
    EXPECT_TRUE(page->navigationItem()->hidesBackButton());
    google().setUploadInProgress(false);

    // Section 1, row 1 starts the download of this page's document.
    page->tableViewDidSelectRow(1, 1);
    ASSERT_TRUE(waitFor([] { return alertTitled(QStringLiteral("Notice")) != nullptr; }));
    EXPECT_EQ(alertTitled(QStringLiteral("Notice"))->message(), QStringLiteral("Download Complete."));
    // The outcome alert shows lastMessage and leaves it cleared.
    EXPECT_EQ(google().lastMessage(), QString());
    EXPECT_FALSE(page->navigationItem()->hidesBackButton());
    EXPECT_TRUE(QFile::exists(documents + QStringLiteral("/Notes.txt")));
    dismissAlerts();

    // A spreadsheet is imported into the documents folder.
    auto* sheetPage = new GoogleFilePropertyViewController;
    sheetPage->setDocument(entry(QStringLiteral("Budget.csv")));
    sheetPage->setDocumentType(QStringLiteral("spreadsheet"));
    navigation->pushViewController(sheetPage, false);
    sheetPage->tableViewDidSelectRow(1, 1);
    ASSERT_TRUE(waitFor([] { return alertTitled(QStringLiteral("Notice")) != nullptr; }));
    // A spreadsheet takes the import path, and the result is looked for in
    // Directory::homeDirectory().
    EXPECT_TRUE(QFile::exists(Directory::homeDirectory() + QStringLiteral("/Budget.csv")));
}

TEST_F(GoogleScreens, DownloadWhileSignedOutGoesOnAfterTheSignIn)
{
    ASSERT_TRUE(server->signIn());
    // Index 2 is Notes.txt: the folder comes first, then Budget.csv.
    const AtomEntry notes = google().docListFeed()->entries.at(2);
    ASSERT_EQ(notes.title, QStringLiteral("Notes.txt"));
    // Clearing the password disconnects while the entry just read stays usable.
    google().setPassword(std::nullopt);
    ASSERT_FALSE(google().isConnected());

    auto* page = new GoogleFilePropertyViewController;
    page->setDocument(notes);
    page->setDocumentType(QStringLiteral("document"));
    show(page);
    // The download asks for the sign-in first, and the sign-in screen is up before this call
    // returns.
    page->tableViewDidSelectRow(1, 1);
    ASSERT_TRUE(presentedLogin());
    presentedLogin()->loginCell()->textField()->setText(kLogin);
    presentedLogin()->passwordCell()->textField()->setText(kPassword);
    // After the sign-in, the pending download goes on by itself and ends in the usual notice.
    presentedLogin()->tableViewDidSelectRow(2, GoogleLoginViewController::LoginRow);
    ASSERT_TRUE(waitFor([] { return alertTitled(QStringLiteral("Notice")) != nullptr; }));
    EXPECT_EQ(alertTitled(QStringLiteral("Notice"))->message(), QStringLiteral("Download Complete."));
    EXPECT_TRUE(QFile::exists(documents + QStringLiteral("/Notes.txt")));
}

TEST_F(GoogleScreens, PreviewLoadsAWebPageOnly)
{
    testsupport::HttpFixtureServer pages;
    // Answers /doc with a small HTML page from a local server.
    pages.setHandler(QStringLiteral("/doc"), [](const testsupport::HttpFixtureServer::Request&) {
        testsupport::HttpFixtureServer::Response response;
        response.contentType = "text/html";
        response.body = "<html><body><h1>Notes</h1></body></html>";
        return response;
    });
    auto* preview = new WebPreviewViewController;
    show(preview);
    // spun records any moment the indicator was seen turning, since the load may finish between
    // two polls.
    bool spun = false;
    preview->loadPreviewUrl(pages.url(QStringLiteral("/doc")));
    ASSERT_TRUE(waitFor([&] {
        spun = spun || preview->activityIndicatorView()->isAnimating();
        return preview->webView()->url() == pages.url(QStringLiteral("/doc"))
            && !preview->webView()->isLoading() && spun;
    }));
    ASSERT_TRUE(waitFor([&] { return !preview->activityIndicatorView()->isAnimating(); }));

    // A local file URL is not loaded, so the view keeps the web page.
    preview->loadPreviewUrl(QUrl::fromLocalFile(documents));
    EXPECT_EQ(preview->webView()->url(), pages.url(QStringLiteral("/doc")));
}

// The sign-in screen driven by keys alone on its window: Tab walks the
// fields and the buttons with the focus shown, Return in a field signs in,
// Escape cancels; a server that cannot be reached is not a wrong password;
// two alerts come one at a time, each taking the keys.
class GoogleLoginKeys : public GoogleScreens
{
protected:
    // press and type send keys to the active window, so the window is activated and awaited first.
    GoogleLoginViewController* presentLogin()
    {
        auto* host = new ViewController;
        show(host);
        QApplication::setActiveWindow(window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        auto* login = new GoogleLoginViewController;
        login->setDelegate(&receiver, [this](GoogleLoginViewController*) { ++told; });
        EXPECT_TRUE(navigation->presentViewController(login, false));
        // Lets the presentation settle before the first key arrives.
        QCoreApplication::processEvents();
        return login;
    }
    void press(int key, Qt::KeyboardModifiers modifiers = {})
    {
        // When an alert is the active window, it receives the key instead of the sign-in screen.
        QWidget* target = QApplication::activeWindow();
        ASSERT_TRUE(target);
        QTest::keyClick(target->windowHandle(), Qt::Key(key), modifiers);
        QCoreApplication::processEvents();
    }
    void type(const QString& text)
    {
        // The text must be Latin-1: QChar::toLatin1 gives 0 for any other character.
        for (QChar c : text)
            QTest::keyClick(QApplication::activeWindow()->windowHandle(), c.toLatin1());
        QCoreApplication::processEvents();
    }
    // The focus is on `widget` and shown there: a field's cursor, or the
    // frame a cell draws over itself.
    static bool focusShownOn(QWidget* widget)
    {
        if (!widget || !widget->hasFocus())
            return false;
        // A line edit shows focus with its own cursor, so having focus is enough.
        if (qobject_cast<QLineEdit*>(widget))
            return true;
        // Any other control needs a direct child named cellFocus that is visible and covers the
        // whole control.
        auto* frame = widget->findChild<QWidget*>(QStringLiteral("cellFocus"), Qt::FindDirectChildrenOnly);
        return frame && frame->isVisible() && frame->geometry() == widget->rect();
    }

    QObject receiver;
    int told = 0;
};

TEST_F(GoogleLoginKeys, TabReachesEveryControlAndReturnSignsIn)
{
    GoogleLoginViewController* login = presentLogin();
    QLineEdit* name = login->loginCell()->textField();
    // A real click puts the focus in the login field.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, name->mapTo(window, name->rect().center()));
    ASSERT_TRUE(name->hasFocus());
    type(kLogin);
    // Expected Tab order from the login field: password, Remember Password, then the login, cancel
    // and create-account buttons.
    const QList<QWidget*> order {login->passwordCell()->textField(), login->savePasswordCell(),
        login->buttonCell(GoogleLoginViewController::LoginRow),
        login->buttonCell(GoogleLoginViewController::CancelRow),
        login->buttonCell(GoogleLoginViewController::CreateAccountRow)};
    for (QWidget* next : order) {
        press(Qt::Key_Tab);
        EXPECT_TRUE(focusShownOn(next))
            << next->metaObject()->className() << " after Tab; focus on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                            : "nothing");
    }
    window->grab().save(QCoreApplication::applicationDirPath() + "/GoogleLoginFocus.png");
    // Space on Remember Password turns it over; Return in the password signs in.
    const bool remember = login->savePasswordCell()->isChecked();
    // Three Shift+Tab steps from the create-account button go back through cancel and login to
    // Remember Password.
    for (int i = 0; i < 3; ++i)
        press(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(login->savePasswordCell()->hasFocus());
    press(Qt::Key_Space);
    EXPECT_NE(login->savePasswordCell()->isChecked(), remember);
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(login->passwordCell()->textField()->hasFocus());
    type(kPassword);
    // Return in the password field signs in with what was typed.
    press(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return told == 1 || alertTitled(QStringLiteral("Access Denied")); }));
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(google().isConnected());
}

TEST_F(GoogleLoginKeys, EscapeCancelsAndAnUnreachableServerIsSaidSo)
{
    GoogleLoginViewController* login = presentLogin();
    QPointer<GoogleLoginViewController> guard(login);
    QLineEdit* name = login->loginCell()->textField();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, name->mapTo(window, name->rect().center()));
    press(Qt::Key_Escape);
    // Escape dismisses the sign-in screen.
    EXPECT_TRUE(waitFor([&] { return !presentedLogin(); }));

    // The server gone: the sign-in cannot reach it.
    login = presentLogin();
    // Destroying the fake removes the server, so the sign-in cannot connect.
    server.reset();
    login->loginCell()->textField()->setText(kLogin);
    QLineEdit* password = login->passwordCell()->textField();
    QTest::mouseClick(
        window->windowHandle(), Qt::LeftButton, {}, password->mapTo(window, password->rect().center()));
    type(kPassword);
    press(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !AlertView::visibleAlerts().isEmpty(); }, 30000));
    // A failed connection is reported as unreachable, not as a wrong password.
    EXPECT_FALSE(alertTitled(QStringLiteral("Access Denied")));
    EXPECT_TRUE(alertTitled(QStringLiteral("Google Docs cannot be reached.")));
    // Neither the cancel nor the failed attempt reached the delegate.
    EXPECT_EQ(told, 0);
}

TEST_F(GoogleLoginKeys, TwoAlertsShowOneAtATimeEachTakingTheKeys)
{
    // No secret store, and a wrong password: two things to say.
    auto keychain = std::make_shared<InMemoryKeychain>();
    // Writes fail, so the password can't be stored; together with the wrong password that makes
    // two alerts.
    keychain->setFailWrites(true);
    Keychain::shared().setBackend(keychain);
    GoogleLoginViewController* login = presentLogin();
    login->loginCell()->textField()->setText(kLogin);
    QLineEdit* password = login->passwordCell()->textField();
    QTest::mouseClick(
        window->windowHandle(), Qt::LeftButton, {}, password->mapTo(window, password->rect().center()));
    type("wrong");
    press(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return alertTitled(QStringLiteral("Access Denied")); }, 30000));
    // The visible window-modal top-level widgets, which is how alerts appear on screen.
    const auto shownDialogs = [] {
        QList<QWidget*> shown;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->windowModality() == Qt::WindowModal)
                shown.append(top);
        return shown;
    };
    // The first alert is on screen alone, and the keys are its own.
    ASSERT_EQ(shownDialogs().size(), 1);
    // The alert goes once answered: held by a guard, not a bare pointer.
    QPointer<QWidget> first = shownDialogs().first();
    // The shown alert becomes the active window, so the next Return goes to it.
    EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == first; }));
    window->grab().save(QCoreApplication::applicationDirPath() + "/GoogleTwoAlerts.png");
    press(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !first || !first->isVisible(); }));
    ASSERT_EQ(shownDialogs().size(), 1);
    // The next alert appears only once the first is gone.
    QWidget* second = shownDialogs().first();
    EXPECT_NE(second, first);
    EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == second; }));
    // Escape answers the second alert.
    press(Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return AlertView::visibleAlerts().isEmpty(); }));

    // A second attempt says only what is new (the window is active again,
    // as a window manager makes it once its alerts are gone).
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::mouseClick(
        window->windowHandle(), Qt::LeftButton, {}, password->mapTo(window, password->rect().center()));
    // The password field still holds "wrong", so Return sends the same refused sign-in.
    press(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return alertTitled(QStringLiteral("Access Denied")); }, 30000));
    EXPECT_FALSE(alertTitled(QStringLiteral("The password can't be stored on this system.")));
}
