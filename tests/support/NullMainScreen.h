#pragma once

#include <functional>
#include <memory>

#include "core_ui/MainScreen.h"

namespace testsupport {

// The main screen as a screen under test sees it, doing nothing; a test
// overrides what it records.
class NullMainScreen : public MainScreen
{
public:
    DocumentsNavigationController* directoryNavigationController() const override { return nullptr; }
    void menuClicked(QObject*) override { }
    void showHomeDirectory() override { }
    void showDownloadsDirectory() override { }
    void showOpenedFile(const QUrl&) override { }
    void refreshDirectoryViewController() override { }
    void hideLeftView() override { }
    void hideLeftViewWithCompletionHandler(std::function<void(bool)>) override { }
    void showLeftViewWithCompletionHandler(std::function<void(bool)>) override { }
    void presentShareSheet(const std::shared_ptr<Document>&) override { }
};

} // namespace testsupport
