/*
 * Supplies MainScreen's default behaviour and the process-wide pointer to the main screen: showing
 * the iCloud or local folder falls back to showHomeDirectory, while upload and refreshPlaces do
 * nothing.
 */
#include "MainScreen.h"

#include <QObject>
#include <QPointer>

namespace {

MainScreen* g_shared = nullptr;
// The guard tracks the screen as a QObject, so shared() returns null once it is destroyed, and
// always returns null for a screen that is not a QObject.
QPointer<QObject> g_sharedGuard;

} // namespace

MainScreen::~MainScreen() = default;

void MainScreen::showICloudDirectory()
{
    showHomeDirectory();
}

void MainScreen::showLocalDirectory()
{
    showHomeDirectory();
}

void MainScreen::presentCloudDocumentUpload(const QString&) { }

void MainScreen::refreshPlaces() { }

MainScreen* MainScreen::shared()
{
    return g_sharedGuard ? g_shared : nullptr;
}

void MainScreen::setShared(MainScreen* mainScreen)
{
    g_shared = mainScreen;
    g_sharedGuard = dynamic_cast<QObject*>(mainScreen);
}
