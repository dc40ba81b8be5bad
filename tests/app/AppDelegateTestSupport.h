#pragma once

#include <memory>

#include <QList>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

#include "app/FolivantAppDelegate.h"
#include "core/Localization.h"

namespace platform {
class ViewController;
}

// Runs the application delegate as the application would, offscreen.
class AppDelegateTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Launches with the files handed in on the command line.
    void launch(const QList<QUrl>& handedIn = {});
    // Ends this run as a process end would, keeping the stored state.
    void quit();
    // Minimises and restores the window: resign, then become active.
    void resignAndActivate();

    QStringList visibleAlertTitles() const;
    bool pressAlertButton(const QString& title, const QString& button);
    // The screens presented over the main screen, bottom first.
    QList<platform::ViewController*> presentedChain() const;
    // The screen on top of the main navigation.
    platform::ViewController* topScreen() const;

    std::unique_ptr<FolivantAppDelegate> delegate;
};
