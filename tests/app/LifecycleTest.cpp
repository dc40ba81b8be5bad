// Launch, activation, the lock, the review prompt, handed-in files and the Box sign-in.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "AppDelegateTestSupport.h"
#include "app/DeviceTableViewController.h"
#include "app/DeviceViewController.h"
#include "app/DirectoryViewController.h"
#include "app/MainViewController.h"
#include "app/PreviewViewController.h"
#include "cloud_google/Google.h"
#include "core/Configuration.h"
#include "core/Context.h"
#include "core/Directory.h"
#include "core_ui/DocumentsNavigationController.h"
#include "core_ui/PasscodeView.h"
#include "core_ui/PasscodeViewController.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Keychain.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "services/BoxClient.h"
#include "services/CloudServiceSettings.h"
#include "sheet_screen/SpreadsheetViewController.h"
#include "support/InMemoryKeychain.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "ui/Application.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"
#include "viewers/TextDocumentViewController.h"
#include "viewers/VLCMovieViewController.h"

namespace {

// Clicks the keypad button for each character's digit value in order, so a string like "1234"
// enters four digits as a user would.
void typeDigits(PasscodeView* keypad, const QString& digits)
{
    for (QChar digit : digits)
        keypad->digitButton(digit.digitValue())->click();
}

// Creates the folder with any missing parents, then writes the bytes to folder/name, replacing
// what was there, and returns the full path so a test can hand the same file to the app as a URL.
QString writeFile(const QString& folder, const QString& name, const QByteArray& bytes)
{
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

using Lifecycle = AppDelegateTest;

// With no passcode set and every read from the in-memory secret store failing, neither the launch
// nor a later activation presents anything, so a failed read alone does not count as a stored
// passcode.
TEST_F(Lifecycle, NoPasscodeNoLock)
{
    // Also when the secret store cannot be reached: none was ever stored.
    auto keychain = std::make_shared<platform::InMemoryKeychain>();
    platform::Keychain::shared().setBackend(keychain);
    // Set before launch so the passcode check at start already meets the failing reads.
    keychain->setFailReads(true);
    launch();
    EXPECT_TRUE(presentedChain().isEmpty());
    resignAndActivate();
    EXPECT_TRUE(presentedChain().isEmpty());
}

// A stored passcode makes launch present exactly one Unlock screen; a wrong entry keeps it up with
// an error title, the right one dismisses it, and a later activation puts the lock on top of
// whatever was already presented.
TEST_F(Lifecycle, LockShowsOnceOnEveryActivationAlsoOverAPresentedScreen)
{
    ASSERT_TRUE(Configuration::current().setPasscode(QStringLiteral("1234")));
    launch();
    ASSERT_EQ(presentedChain().size(), 1);
    auto* lock = qobject_cast<PasscodeViewController*>(presentedChain().first());
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->type(), PasscodeViewController::Unlock);

    // Activating again while it shows does not stack a second one.
    resignAndActivate();
    EXPECT_EQ(presentedChain().size(), 1);

    // A wrong code of the same length shows the error text but leaves the lock in place.
    typeDigits(lock->passcodeView(), "1111");
    EXPECT_EQ(lock->passcodeView()->titleLabel()->text(), localized("Invalid Passcode. Try again"));
    EXPECT_EQ(presentedChain().size(), 1);
    typeDigits(lock->passcodeView(), "1234");
    EXPECT_TRUE(presentedChain().isEmpty());

    // Over another presented screen, the lock covers it.
    auto* other = new platform::ViewController;
    // Presented without animation so the chain already holds it when the next activation comes.
    delegate->mainViewController()->presentViewController(other, false);
    resignAndActivate();
    ASSERT_EQ(presentedChain().size(), 2);
    EXPECT_EQ(presentedChain().at(0), other);
    EXPECT_TRUE(qobject_cast<PasscodeViewController*>(presentedChain().at(1)));
    // The lock is presented by the topmost screen rather than by the main controller, which is how
    // it covers other.
    EXPECT_EQ(presentedChain().at(1)->presentingViewController(), other);
    // A second activation with both up still adds no further lock.
    resignAndActivate();
    EXPECT_EQ(presentedChain().size(), 2);
}

// While the lock shows, Tab and Backtab must never move focus into the main view, and Return, F2
// and a double click on the one listed file must neither open it, push a screen nor start a
// rename.
TEST_F(Lifecycle, NothingBehindTheLockTakesFocusOrKeys)
{
    ASSERT_TRUE(Configuration::current().setPasscode(QStringLiteral("1234")));
    Configuration::current().setUsedICloudBefore(true); // no storage question over the window
    // One file in home gives the list exactly one row to aim the keys and the click at.
    writeFile(Directory::homeDirectory(), "a.txt", "text");
    launch();
    ASSERT_EQ(presentedChain().size(), 1);
    platform::ViewController* lock = presentedChain().first();
    QWidget* behind = delegate->mainViewController()->view();
    QWidget* window = behind->window();
    // Making the window active lets focusWidget report where keyboard focus actually lands.
    QApplication::setActiveWindow(window);
    platform::TableView* list
        = delegate->mainViewController()->directoryViewController()->directoryTableView();
    ASSERT_EQ(list->model()->rowCount(), 1);
    list->setCurrentIndex(list->model()->index(0, 0));

    // True when the focused widget is the main view itself or any widget inside it.
    auto focusBehind = [&] {
        QWidget* focus = QApplication::focusWidget();
        return focus && (focus == behind || behind->isAncestorOf(focus));
    };
    // Even a direct request for focus must be refused while the lock is up.
    list->setFocus();
    EXPECT_FALSE(focusBehind());
    // Twelve presses alternate Tab on even i and Backtab on odd i, each sent to whatever has focus
    // or to the window when nothing does, and after each one focus must still be outside the main
    // view.
    for (int i = 0; i < 12; ++i) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QTest::keyClick(target, i % 2 ? Qt::Key_Backtab : Qt::Key_Tab);
        EXPECT_FALSE(focusBehind()) << i;
    }
    // Keys that reach the list itself open nothing and rename nothing.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_F2})
        QTest::keyClick(list, key);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->currentIndex()).center());
    // Two rounds let any work the keys queued on the iCloud queue finish and its posted results be
    // delivered before the checks run.
    for (int i = 0; i < 2; ++i) {
        Context::iCloudQueue().waitUntilIdle();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(delegate->mainViewController()->directoryNavigationController()->viewControllers().size(), 1);
    EXPECT_EQ(Context::current()->document(), nullptr);
    EXPECT_FALSE(list->isPersistentEditorOpen(list->currentIndex()));
    // The lock is still the one and only presented screen.
    EXPECT_EQ(presentedChain(), QList<platform::ViewController*> {lock});

    // Unlocked, the list takes focus and keys again.
    typeDigits(static_cast<PasscodeViewController*>(lock)->passcodeView(), "1234");
    // Dismissal is waited for rather than checked at once.
    ASSERT_TRUE(testsupport::waitFor([&] { return presentedChain().isEmpty(); }));
    list->setFocus();
    EXPECT_TRUE(focusBehind());
}

// A passcode stored while reads worked still locks the launch once reads fail; the keypad title
// names the read error, and entering the stored code does not unlock.
TEST_F(Lifecycle, UnreadablePasscodeLocksAndSaysSo)
{
    auto keychain = std::make_shared<platform::InMemoryKeychain>();
    platform::Keychain::shared().setBackend(keychain);
    // Stored before reads start failing, so the failing reads are the only difference from a
    // normal lock.
    ASSERT_TRUE(Configuration::current().setPasscode(QStringLiteral("1234")));
    keychain->setFailReads(true);
    launch();
    ASSERT_EQ(presentedChain().size(), 1);
    auto* lock = qobject_cast<PasscodeViewController*>(presentedChain().first());
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->passcodeView()->titleLabel()->text(),
        localized("The passcode cannot be read from the keychain."));
    typeDigits(lock->passcodeView(), "1234");
    EXPECT_EQ(presentedChain().size(), 1); // still locked
}

// A settings file another program damaged: the start keeps it aside, says so
// once, and the next start says nothing.
TEST_F(Lifecycle, ADamagedSettingsFileIsKeptAsideAndToldOnce)
{
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const QString path = defaults.storageFile();
    // The explicit length of 30 keeps the embedded zero byte and the bytes after it, which a
    // constructor taking a plain C string would cut off at the zero.
    const QByteArray damaged("[General\nusage=5\n[Folivant\x00\xff\xfe", 30);
    QDir().mkpath(QFileInfo(path).path());
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    defaults.setStorageFile(path); // the process reads its settings as it starts
    const QString title = QStringLiteral("Your settings couldn’t be read.");
    launch();
    // The alert appears exactly once, and the damaged bytes are kept unchanged in a copy with the
    // .damaged suffix.
    EXPECT_EQ(visibleAlertTitles().count(title), 1);
    EXPECT_EQ(testfiles::readFile(path + QStringLiteral(".damaged")), damaged);
    quit();
    // Writing the settings out and pointing at the same file again makes the second launch read
    // what the first one left, which must raise no alert while the kept copy stays as it was.
    defaults.synchronize();
    defaults.setStorageFile(path);
    launch();
    EXPECT_EQ(visibleAlertTitles().count(title), 0);
    EXPECT_EQ(testfiles::readFile(path + QStringLiteral(".damaged")), damaged);
}

// A run killed while recording over a take left the take only in its hidden
// copy: the next start gives it back, and keeps the interrupted recording
// beside it.
TEST_F(Lifecycle, TheStartGivesBackATakeAKilledRecordingLeftHidden)
{
    const QString home = Directory::homeDirectory();
    // The hidden copy is named with a leading dot, the take's name and a .recording suffix;
    // Memo.wav holds the half-written new take.
    writeFile(home + "/Memos", ".Memo.wav.recording", "the old take");
    writeFile(home + "/Memos", "Memo.wav", "the interrupted take");
    launch();
    // The recovery runs on the global queue, so the checks wait until that queue is idle.
    platform::DispatchQueue::global().waitUntilIdle();
    EXPECT_EQ(testfiles::readFile(home + "/Memos/Memo.wav"), QByteArray("the old take"));
    EXPECT_EQ(testfiles::readFile(home + "/Memos/Memo (interrupted recording).wav"),
        QByteArray("the interrupted take"));
    EXPECT_FALSE(QFile::exists(home + "/Memos/.Memo.wav.recording"));
}

// Usage starts at 5, so launch alone shows no review prompt; the resign inside resignAndActivate
// raises it to 6, which shows the prompt once, and after declining, a further activation shows
// nothing.
TEST_F(Lifecycle, ReviewPromptOnlyAfterTheSixthUse)
{
    Configuration::current().setUsage(5);
    launch();
    EXPECT_FALSE(visibleAlertTitles().contains(localized("ReviewTitle")));
    resignAndActivate(); // the resign makes it 6
    EXPECT_EQ(Configuration::current().usage(), 6);
    EXPECT_EQ(visibleAlertTitles().count(localized("ReviewTitle")), 1);
    // Marked as reviewed as soon as the prompt shows, before any button is pressed.
    EXPECT_TRUE(Configuration::current().reviewed());
    EXPECT_TRUE(pressAlertButton(localized("ReviewTitle"), localized("ReviewNo")));
    resignAndActivate();
    EXPECT_FALSE(visibleAlertTitles().contains(localized("ReviewTitle")));
    // Terminating counts a use too.
    const qint64 before = Configuration::current().usage();
    platform::Application::shared().terminate();
    EXPECT_EQ(Configuration::current().usage(), before + 2); // the resign, then the end
}

// A handed-in file is copied into home under a free name: X.CSV is taken, so the copy becomes X
// 1.CSV and the existing file is left untouched, after which the copy opens in the screen for its
// type.
TEST_F(Lifecycle, HandedInFilesLandUnderAUniqueNameAndOpenInTheirScreen)
{
    // Not the first start, whose storage question holds handed-in files back.
    Configuration::current().setUsedICloudBefore(true);
    launch();
    const QString home = Directory::homeDirectory();
    writeFile(home, "X.CSV", "taken");
    const QString source = writeFile(testsupport::tempFolder() + "/inbox", "X.CSV", "a,b\n1,2\n");

    // A taken file still gives false; in this document only the Box sign-in return gives true.
    EXPECT_FALSE(delegate->handleOpenURL(QUrl::fromLocalFile(source)));
    EXPECT_EQ(testfiles::readFile(home + "/X 1.CSV"), QByteArray("a,b\n1,2\n"));
    EXPECT_EQ(testfiles::readFile(home + "/X.CSV"), QByteArray("taken"));
    ASSERT_TRUE(testsupport::waitFor([&] { return qobject_cast<SpreadsheetViewController*>(topScreen()); }));
    // Opening the copy also makes home the current directory.
    EXPECT_EQ(Directory::currentDirectory(), home);

    const QString photo = writeFile(testsupport::tempFolder() + "/inbox", "photo.JPEG", "\xFF\xD8\xFF");
    EXPECT_FALSE(delegate->handleOpenURL(QUrl::fromLocalFile(photo)));
    ASSERT_TRUE(testsupport::waitFor([&] { return qobject_cast<PreviewViewController*>(topScreen()); }));
    // The screen title is the copy's file name, with the extension's upper case kept.
    EXPECT_EQ(topScreen()->title(), "photo.JPEG");

    // Media goes to the player by the URL of its copy.
    const QString movie = writeFile(testsupport::tempFolder() + "/inbox", "clip.mp4", "not really a movie");
    EXPECT_FALSE(delegate->handleOpenURL(QUrl::fromLocalFile(movie)));
    ASSERT_TRUE(testsupport::waitFor([&] { return qobject_cast<VLCMovieViewController*>(topScreen()); }));
    // The player gets the copy in home, not the source in the inbox.
    EXPECT_EQ(
        qobject_cast<VLCMovieViewController*>(topScreen())->url(), QUrl::fromLocalFile(home + "/clip.mp4"));
}

// A URL to a file that no longer exists raises an Error alert and leaves the navigation stack and
// the current document as they were, while a handed-in PNG still opens in the preview screen.
TEST_F(Lifecycle, AHandedInFileThatCannotBeOpenedShowsNoScreen)
{
    // Not the first start, whose storage question holds handed-in files back.
    Configuration::current().setUsedICloudBefore(true);
    launch();
    // Snapshot of the stack, compared after the failed open.
    const QList<platform::ViewController*> before
        = delegate->mainViewController()->directoryNavigationController()->viewControllers();
    // A finished download removed before it opens: its editor is never shown.
    delegate->showOpenedFile(QUrl::fromLocalFile(testsupport::tempFolder() + "/gone/notes.txt"));
    // Waited for, since the alert may come after the call returns.
    ASSERT_TRUE(testsupport::waitFor([&] { return visibleAlertTitles().contains(localized("Error")); }));
    EXPECT_EQ(delegate->mainViewController()->directoryNavigationController()->viewControllers(), before);
    EXPECT_FALSE(Context::current()->document());

    // A picture handed in opens in the preview, not the photo viewer.
    const QString png = writeFile(testsupport::tempFolder() + "/inbox", "p.png", "\x89PNG");
    EXPECT_FALSE(delegate->handleOpenURL(QUrl::fromLocalFile(png)));
    ASSERT_TRUE(testsupport::waitFor([&] { return qobject_cast<PreviewViewController*>(topScreen()); }));
    EXPECT_EQ(topScreen()->title(), "p.png");
}

// A missing file, a folder whose name ends in .csv and a remote https URL are each refused: home's
// listing, hidden entries included, is the same afterwards and the folder browser stays on top.
TEST_F(Lifecycle, UnreadableOrOutsideSourcesWriteNothing)
{
    launch();
    const QString home = Directory::homeDirectory();
    const QStringList before = QDir(home).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // The .csv suffix makes the folder look like a spreadsheet by its name alone.
    const QString folder = testsupport::tempFolder() + "/a folder.csv";
    QDir().mkpath(folder);
    const QList<QUrl> sources = {
        QUrl::fromLocalFile(testsupport::tempFolder() + "/missing.csv"),
        QUrl::fromLocalFile(folder),
        QUrl(QStringLiteral("https://example.org/remote.csv")),
    };
    for (const QUrl& source : sources)
        EXPECT_FALSE(delegate->handleOpenURL(source)) << source.toString().toStdString();
    // One event pass lets anything the calls posted run before home is listed again.
    QCoreApplication::processEvents();
    EXPECT_EQ(QDir(home).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    EXPECT_TRUE(qobject_cast<DirectoryViewController*>(topScreen()));
}

// A token-refresh notification from the Box session makes the delegate store the refresh token in
// the keychain, a relaunch puts it back into the session, and signing out clears it so the next
// launch starts signed out.
TEST_F(Lifecycle, BoxSignOutLeavesTheNextLaunchSignedOut)
{
    platform::BoxOAuth2Session& box = platform::BoxClient::shared().oauth2Session();
    launch();
    box.setRefreshToken(QStringLiteral("refresh-1"));
    platform::NotificationCenter::defaultCenter().post(
        platform::BoxOAuth2Session::didRefreshTokensNotification(), &box);
    EXPECT_EQ(
        platform::Keychain::shared().readPassword(FolivantAppDelegate::boxRefreshTokenKeychainKey()).value,
        QStringLiteral("refresh-1"));

    // A relaunch keeps the sign-in.
    quit();
    // Cleared in memory so only the keychain can restore it on the next launch.
    box.setRefreshToken(QString());
    launch();
    EXPECT_EQ(box.refreshToken(), QStringLiteral("refresh-1"));

    // Signing out from the places list empties the session's token and confirms with an alert.
    delegate->mainViewController()->deviceViewController()->tableViewController()->boxSignoutClicked(nullptr);
    EXPECT_TRUE(box.refreshToken().isEmpty());
    EXPECT_TRUE(visibleAlertTitles().contains(localized("You've signed out of Box.")));
    quit();
    launch();
    EXPECT_TRUE(box.refreshToken().isEmpty());
}

// A Box return is taken only while the session is configured and a sign-in is underway; a return
// with the wrong state fails but leaves that sign-in open, and one accepted return ends it, so a
// repeat is refused.
TEST_F(Lifecycle, SignInReturnsAreTakenOnlyWhileASignInIsUnderway)
{
    // The token request of a taken return must reach no real service.
    platform::CloudServiceSettings::setBase(
        platform::CloudServiceSettings::BoxApi, QStringLiteral("http://127.0.0.1:9"));
    platform::BoxOAuth2Session& box = platform::BoxClient::shared().oauth2Session();
    launch();
    const QString redirect = QStringLiteral("http://127.0.0.1:1/oauth/callback");
    const QUrl answer(redirect + QStringLiteral("?code=c&state=s"));
    // Only when no client ID is set yet: an unconfigured session must ignore a return, then it
    // gets a client ID and that sign-in is dropped.
    if (!box.isConfigured()) {
        box.beginAuthorization(QStringLiteral("s"), QStringLiteral("verifier"), redirect);
        EXPECT_FALSE(delegate->handleOpenURL(answer)); // not configured: not a Box return
        box.setClientID(QStringLiteral("id"), QStringLiteral("secret"));
        box.cancelAuthorization();
    }
    EXPECT_FALSE(delegate->handleOpenURL(answer)); // no sign-in underway
    box.beginAuthorization(QStringLiteral("s"), QStringLiteral("verifier"), redirect);
    // State x differs from the s given to beginAuthorization, so the grant fails, and the next
    // call shows the sign-in is still underway.
    EXPECT_FALSE(box.performAuthorizationCodeGrant(QUrl(redirect + QStringLiteral("?code=c&state=x"))));
    EXPECT_TRUE(delegate->handleOpenURL(answer));
    EXPECT_FALSE(box.isAuthorizing()); // one return only
    EXPECT_FALSE(delegate->handleOpenURL(answer));
    box.setClientID(QString(), QString());
}

} // namespace

namespace {

// Creating and destroying a text or a spreadsheet editor replaces the shared context, yet the
// sharing status line carries over into the new one.
TEST(Editors, LeavingAnEditorKeepsTheSharingStatusLine)
{
    Context::current()->setPromptMessage(QStringLiteral("WiFi Sharing @ http://10.0.0.2\n"));
    const std::shared_ptr<Context> before = Context::current();
    delete new TextDocumentViewController(nullptr);
    EXPECT_NE(Context::current(), before); // a fresh context
    EXPECT_EQ(Context::current()->promptMessage(), QStringLiteral("WiFi Sharing @ http://10.0.0.2\n"));
    delete new SpreadsheetViewController(nullptr);
    EXPECT_EQ(Context::current()->promptMessage(), QStringLiteral("WiFi Sharing @ http://10.0.0.2\n"));
    // Leaves no current context behind for whatever runs next.
    Context::setCurrent(nullptr);
}

} // namespace

// With the remember-password setting on, the cloud password survives a resign; once it is off, the
// next resign empties the password.
TEST_F(Lifecycle, ForgetsTheCloudPasswordOnResignUnlessRemembered)
{
    Configuration::current().setSavePassword(true);
    Google::shared().setPassword(QStringLiteral("kept"));
    launch();
    resignAndActivate();
    EXPECT_EQ(Google::shared().password(), QStringLiteral("kept"));
    Configuration::current().setSavePassword(false);
    resignAndActivate();
    EXPECT_EQ(Google::shared().password(), QString());
}
