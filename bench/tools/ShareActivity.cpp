// Opens a file as the application opens it for its property screen and
// offers it to the share sheet, offscreen.
//
//   share-activity [--list] [--activity TYPE] [--current-folder DIR] FILE
//
// --list prints the types of the activities the sheet offers, one a line, in
// order. --activity TYPE performs that activity as the sheet would, prints
// "alert<TAB><title>" for each alert shown (and dismisses it), and exits 0
// once the activity reports that it finished. Usage errors exit with 2, a
// file that cannot be opened with 1.
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QFileInfo>
#include <QSet>
#include <QTimer>

#include "ScreenTool.h"
#include "ToolOutput.h"
#include "app/DocumentOpener.h"
#include "app/DocumentScreens.h"
#include "core/Context.h"
#include "core/Directory.h"
#include "document/Document.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Paths.h"
#include "share/ShareActivityViewController.h"
#include "ui/Activity.h"
#include "ui/AlertView.h"
#include "ui/Animation.h"
#include "ui/Window.h"

namespace {

constexpr int kUsage = kUsageExit;
constexpr int kAlertPollMs = 20;

int usage(const char* message)
{
    return usageError(
        "share-activity", message, "share-activity [--list] [--activity TYPE] [--current-folder DIR] FILE");
}

// Prints and dismisses the alerts on screen.
void reportAlerts()
{
    for (platform::AlertView* alert : platform::AlertView::visibleAlerts()) {
        std::printf("alert\t%s\n", qPrintable(alert->title()));
        std::fflush(stdout);
        alert->dismissWithClickedButtonIndex(0);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QStringList arguments = screenToolArguments(argc, argv);
    bool list = false;
    QString activityType;
    QString currentFolder;
    QString path;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--list")) {
            list = true;
        } else if (argument == QLatin1String("--activity") || argument == QLatin1String("--current-folder")) {
            if (i + 1 >= arguments.size())
                return usage("an option lacks its value");
            (argument == QLatin1String("--activity") ? activityType : currentFolder) = arguments.at(++i);
        } else if (argument.startsWith(QLatin1String("--")) || !path.isEmpty()) {
            return usage("unknown argument");
        } else {
            path = argument;
        }
    }
    if (path.isEmpty())
        return usage("no file given");
    if (list == !activityType.isEmpty())
        return usage("give one of --list and --activity");
    const QFileInfo file(path);
    if (!file.isFile())
        return usage("the file does not exist");
    if (!currentFolder.isEmpty() && !QFileInfo(currentFolder).isDir())
        return usage("the current folder is not a folder");

    QApplication app(argc, argv);
    platform::Animation::setEnabled(false);
    Directory::setCurrentDirectory(
        currentFolder.isEmpty() ? file.absolutePath() : QFileInfo(currentFolder).absoluteFilePath());

    const QUrl url = QUrl::fromLocalFile(file.absoluteFilePath());
    std::shared_ptr<Document> document
        = DocumentKinds::makeDocument(DocumentKinds::documentClass(file.fileName()), url);
    Context::current()->setDocument(document);
    bool opened = false;
    Context::iCloudQueue().sync([&] { opened = document->open(); });
    if (!opened) {
        std::fprintf(stderr, "share-activity: %s cannot be opened\n", qPrintable(file.filePath()));
        return 1;
    }

    auto* root = new platform::ViewController;
    platform::Window window;
    window.resize(768, 1024);
    window.setRootViewController(root);
    window.makeKeyAndVisible();
    auto* sheet = new ShareActivityViewController(document);
    root->presentViewController(sheet, false);
    if (list) {
        for (platform::Activity* activity : sheet->activities())
            std::printf("%s\n", qPrintable(activity->activityType()));
        return 0;
    }
    if (!sheet->activityOfType(activityType)) {
        std::fprintf(stderr, "share-activity: the sheet offers no activity %s\n", qPrintable(activityType));
        return kUsage;
    }
    QTimer alerts;
    QObject::connect(&alerts, &QTimer::timeout, &reportAlerts);
    alerts.start(kAlertPollMs);
    sheet->setCompletionHandler([](const QString&, bool) {
        // Alerts shown as the activity ends are reported too.
        QTimer::singleShot(0, [] {
            reportAlerts();
            QCoreApplication::exit(0);
        });
    });
    sheet->chooseActivity(activityType);
    return app.exec();
}
