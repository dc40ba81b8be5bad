#pragma once

#include <memory>

#include <QPointer>

#include <gtest/gtest.h>

#include "app/DocumentOpener.h"
#include "app/DocumentOpenerHost.h"
#include "app/DocumentScreens.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/NavigationController.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

// A folder browser standing in for the real one: a plain screen with a
// spinner, counting what the opener asks of it.
class FakeBrowser : public platform::ViewController, public DocumentOpenerHost
{
public:
    explicit FakeBrowser(const QString& directoryPath);

    platform::ViewController* browserViewController() override { return this; }
    QString directoryPath() const override { return m_directoryPath; }
    MainScreen* sideMenuDelegate() const override { return nullptr; }
    platform::ActivityIndicatorView* activityIndicatorView() const override { return m_spinner; }
    void deselectSelectedRow(bool) override { ++deselections; }
    void updateDirectoryTableView() override { ++listingUpdates; }

    DocumentOpener& opener() { return *m_opener; }
    // Taps the row of this name.
    void tap(const QString& name, bool downloaded = true);

    int deselections = 0;
    int listingUpdates = 0;

private:
    QString m_directoryPath;
    QPointer<platform::ActivityIndicatorView> m_spinner;
    DocumentOpener* m_opener;
};

// The browser at the root of a navigation controller in the shown main
// window, so that pushes, alerts and sheets happen as in the application.
class BrowserTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The screens on the navigation stack, the browser first.
    QList<platform::ViewController*> stack() const { return m_navigation->viewControllers(); }
    platform::ViewController* top() const { return m_navigation->topViewController(); }
    // Waits for the document queue and the main thread's queued work.
    static void settle();
    // On the Save As screen on top: `name` typed (a null one keeps the name
    // proposed), then its Save row tapped, which completes the kind's
    // extension first. True once `editor` is back on top.
    bool saveAsWithTheSaveRow(platform::ViewController* editor, const QString& name);

    QString m_folder;
    FakeBrowser* m_browser = nullptr; // owned by the navigation controller
    QPointer<platform::NavigationController> m_navigation;
    std::unique_ptr<platform::Window> m_window;
};
