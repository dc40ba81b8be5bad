#pragma once

#include <memory>

#include <QUrl>

#include <gtest/gtest.h>

#include "MediaTestSupport.h"
#include "support/FakeAudioSession.h"
#include "support/FakeIdleTimer.h"
#include "support/FakeRemoteControl.h"
#include "support/FakeScreens.h"
#include "support/TestEnvironment.h"
#include "viewers/VLCMovieViewController.h"

namespace platform {
class NavigationController;
class Window;
} // namespace platform

// The player pushed onto a navigation stack in a shown window, with fake
// system services and no audio device.
class PlayerScreenTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // A player screen for the fixture (none: no URL), pushed and shown.
    VLCMovieViewController* push(const QString& fixture);
    bool waitForState(VLCMovieViewController* player, int state, int timeoutMs = testsupport::kWaitTimeoutMs);
    bool isShown(VLCMovieViewController* player) const;

    platform::FakeIdleTimer idleTimer;
    platform::FakeScreens screens;
    platform::FakeAudioSession audioSession;
    platform::FakeRemoteControl remoteControl;
    // What the players pushed drive.
    VLCMovieViewController::System system {&idleTimer, &screens, &audioSession, &remoteControl};
    std::unique_ptr<platform::Window> window;
    platform::NavigationController* navigation = nullptr;
};

QUrl fixtureUrl(const QString& name);
