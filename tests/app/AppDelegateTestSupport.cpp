/*
 * Sets up and tears down the application delegate fixture, so each test launches from a clean
 * shared state and leaves none behind. SetUp resets the shared application, the configuration's
 * container cache, the current context and the Box session's tokens. launch() makes a new
 * delegate, installs it and launches with the given URLs. quit() silences open alerts and drains
 * the queues and events before the delegate is destroyed. The remaining helpers reach screens and
 * the window through the delegate, so they need launch() to have run first.
 */
#include "AppDelegateTestSupport.h"

#include <QCoreApplication>

#include "app/MainViewController.h"
#include "core/Configuration.h"
#include "core/Context.h"
#include "core/Localization.h"
#include "core_ui/DocumentsNavigationController.h"
#include "foundation/DispatchQueue.h"
#include "services/BoxClient.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/Device.h"
#include "ui/Window.h"

void AppDelegateTest::SetUp()
{
    platform::Application::shared().reset();
    Configuration::current().clearContainerCache();
    Context::setCurrent(nullptr);
    platform::BoxOAuth2Session& box = platform::BoxClient::shared().oauth2Session();
    // Empty tokens, so no test starts signed in from an earlier one.
    box.setAccessToken(QString());
    box.setRefreshToken(QString());
}

void AppDelegateTest::TearDown()
{
    // Also runs when launch() never did: resetting an empty delegate does nothing.
    quit();
    platform::Device::setIdiom(std::nullopt);
    Context::setCurrent(nullptr);
}

void AppDelegateTest::launch(const QList<QUrl>& handedIn)
{
    // setDelegate gets only the raw pointer, so the fixture owns the delegate and must keep it
    // until quit().
    delegate = std::make_unique<FolivantAppDelegate>();
    platform::Application::shared().setDelegate(delegate.get());
    platform::Application::shared().launch(handedIn);
}

void AppDelegateTest::quit()
{
    // Alerts still up go unanswered, as when the process ends.
    for (platform::AlertView* alert : platform::AlertView::visibleAlerts()) {
        // The delegate and the button actions are cleared first, so dismissing runs none of the
        // app's answer code.
        alert->setDelegate(nullptr);
        alert->clearButtonActions();
        alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex());
    }
    // Work the launch left on the queues ends before the next run.
    platform::DispatchQueue::global().waitUntilIdle();
    Context::iCloudQueue().waitUntilIdle();
    QCoreApplication::processEvents();
    // The delegate goes only after the queues and events are drained; posted deferred deletes are
    // then delivered, so nothing it scheduled with deleteLater outlives the reset.
    delegate.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    platform::Application::shared().reset();
}

void AppDelegateTest::resignAndActivate()
{
    // Hiding and then showing the window makes it resign and then become active again.
    platform::Window* window = delegate->window();
    window->hide();
    window->show();
}

QStringList AppDelegateTest::visibleAlertTitles() const
{
    QStringList titles;
    for (platform::AlertView* alert : platform::AlertView::visibleAlerts())
        titles.append(alert->title());
    return titles;
}

// Only the first visible alert with that title is tried; false when no title matches, otherwise
// whatever pressButton reports.
bool AppDelegateTest::pressAlertButton(const QString& title, const QString& button)
{
    for (platform::AlertView* alert : platform::AlertView::visibleAlerts()) {
        if (alert->title() == title)
            return alert->pressButton(button);
    }
    return false;
}

QList<platform::ViewController*> AppDelegateTest::presentedChain() const
{
    QList<platform::ViewController*> chain;
    // Follows presentedViewController from the main screen until it is null.
    for (platform::ViewController* screen = delegate->mainViewController()->presentedViewController(); screen;
         screen = screen->presentedViewController())
        chain.append(screen);
    return chain;
}

platform::ViewController* AppDelegateTest::topScreen() const
{
    return delegate->mainViewController()->directoryNavigationController()->topViewController();
}
