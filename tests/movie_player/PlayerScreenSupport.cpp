/*
 * Builds the fixture every player test runs in. SetUpTestSuite gives the media engine a dummy
 * audio output once, SetUp shows a 1024x768 window whose root is a navigation stack, and TearDown
 * destroys the window. push, waitForState and isShown create, wait on and check the player screens
 * on that stack.
 */
#include "PlayerScreenSupport.h"

#include "media/MediaEngine.h"
#include "support/TestEnvironment.h"
#include "ui/NavigationController.h"
#include "ui/Window.h"
#include "viewers/VLCMovieViewController.h"

using namespace platform;

QUrl fixtureUrl(const QString& name)
{
    return QUrl::fromLocalFile(testsupport::mediaFixture(name));
}

void PlayerScreenTest::SetUpTestSuite()
{
    MediaEngine::shared().setTestingArguments({QStringLiteral("--aout=adummy")});
}

void PlayerScreenTest::SetUp()
{
    window = std::make_unique<Window>();
    window->resize(1024, 768);
    navigation = new NavigationController(new ViewController);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
}

void PlayerScreenTest::TearDown()
{
    window.reset();
}

VLCMovieViewController* PlayerScreenTest::push(const QString& fixture)
{
    auto* player = new VLCMovieViewController(system);
    if (!fixture.isEmpty())
        player->setUrl(fixtureUrl(fixture));
    navigation->pushViewController(player, false);
    return player;
}

bool PlayerScreenTest::waitForState(VLCMovieViewController* player, int state, int timeoutMs)
{
    // A player with no media player yet counts as not in the state, so the wait keeps polling
    // instead of dereferencing null.
    return testsupport::waitFor(
        [&] { return player->mediaPlayer() && int(player->mediaPlayer()->state()) == state; }, timeoutMs);
}

bool PlayerScreenTest::isShown(VLCMovieViewController* player) const
{
    // The cast lets the player pointer be compared with topViewController's type.
    return navigation->topViewController() == static_cast<ViewController*>(player);
}
