// Runs one operation of the folder browser on ticked rows, as a user would:
// shows the browser offscreen on FOLDER, ticks the rows, presses the button
// (and the panel's entry), answers "Yes" to the delete confirmation and the
// first button of any other alert, and waits until the operation is over.
// With --return every alert is answered by the Return key instead, as a user
// who presses it. Rows named one by one are ticked one by one; --all ticks
// them in one sweep.
//
//   browser_ops FOLDER OPERATION [DESTINATION] [--return] (NAME...|--all)
//
// OPERATION: copy, move (into DESTINATION, chosen in the move panel), delete,
// zip, email, dropbox, skydrive, or unzip (a tap on the one NAME, an archive,
// and "Unzip" in the sheet that comes up). Prints `ALERT title|message` for each
// alert, `TIME ms` (to the microsecond; from the press that starts the
// operation, the panel's entry for move, zip and the uploads, to its end) and
// `LATE ms`, the worst lateness of a 10 ms timer on the main thread
// meanwhile, and `LATE-WAITING ms`, how much of that the thread waited for a
// processor (other programs' load). The settings live in a temporary folder;
// FOLDER is the documents folder. Exit status 0 when the operation ran, 1
// when it did not end within ten minutes, 2 for usage errors.
#include <cstdio>
#include <functional>
#include <memory>

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QItemSelection>
#include <QKeyEvent>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "MainThreadMeasure.h"
#include "ScreenTool.h"
#include "ToolOutput.h"
#include "app/DirectoryViewController.h"
#include "core/Configuration.h"
#include "core/File.h"
#include "core_ui/MoveView.h"
#include "core_ui/ShareView.h"
#include "ui/ActionSheet.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/AlertView.h"
#include "ui/Animation.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "ui/Window.h"

namespace {

constexpr int kUsage = kUsageExit;
constexpr qint64 kGiveUpMs = 10 * 60 * 1000;
// Alerts that come after the operation's end (a mail program that failed).
constexpr qint64 kSettleMs = 300;
// How long a mail program is waited for.
constexpr qint64 kProgramWaitMs = 30000;

int usage(const char* message)
{
    return usageError("browser_ops", message,
        "browser_ops FOLDER OPERATION [DESTINATION] [--return] (NAME...|--all)\n"
        "OPERATION: copy, move, delete, zip, email, dropbox, skydrive or unzip");
}

// Answers each alert as it comes up and prints it.
class AlertAnswerer : public QObject
{
public:
    explicit AlertAnswerer(bool withReturn)
        : m_withReturn(withReturn)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { answer(); });
        m_timer.start(5);
    }

    int answered() const { return m_answered; }

private:
    void answer()
    {
        for (platform::AlertView* alert : platform::AlertView::visibleAlerts()) {
            std::printf("ALERT %s|%s\n", qPrintable(alert->title()), qPrintable(alert->message()));
            std::fflush(stdout);
            ++m_answered;
            if (m_withReturn)
                pressReturn();
            else if (!alert->pressButton(QStringLiteral("Yes")))
                alert->pressButton(alert->buttonTitleAtIndex(0));
        }
    }

    // Return, where the keyboard is: in the alert's dialog.
    static void pressReturn()
    {
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(widget);
            if (!dialog || !dialog->isVisible())
                continue;
            QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            QApplication::sendEvent(target, &press);
            QApplication::sendEvent(target, &release);
            return;
        }
    }

    const bool m_withReturn;
    QTimer m_timer;
    int m_answered = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QStringList arguments = screenToolArguments(argc, argv);
    if (arguments.size() < 3)
        return usage("too few arguments");
    const QFileInfo folderInfo(arguments.takeFirst());
    if (!folderInfo.isDir())
        return usage("FOLDER is not a folder");
    const QString folder = folderInfo.canonicalFilePath();
    const QString operation = arguments.takeFirst();
    static const QStringList operations = {QStringLiteral("copy"), QStringLiteral("move"),
        QStringLiteral("delete"), QStringLiteral("zip"), QStringLiteral("email"), QStringLiteral("dropbox"),
        QStringLiteral("skydrive"), QStringLiteral("unzip")};
    if (!operations.contains(operation))
        return usage("unknown OPERATION");
    QString destination;
    if (operation == QLatin1String("move")) {
        const QFileInfo destinationInfo(arguments.takeFirst());
        if (!destinationInfo.isDir())
            return usage("DESTINATION is not a folder");
        destination = destinationInfo.canonicalFilePath();
    }
    const bool withReturn = arguments.removeAll(QStringLiteral("--return")) > 0;
    const bool all = arguments == QStringList {QStringLiteral("--all")};
    if (arguments.isEmpty())
        return usage("no NAME given");

    // The settings stay out of the user's own; FOLDER is the documents folder.
    QTemporaryDir settings;
    if (!settings.isValid())
        return usage("no temporary folder");
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, QFile::encodeName(settings.path() + QLatin1Char('/') + QLatin1String(variable)));
    qputenv("FOLIVANT_DOCUMENTS_DIR", QFile::encodeName(folder));
    QApplication app(argc, argv);
    platform::Animation::setEnabled(false);
    Configuration::current().setTutorialShown(true);

    auto* browser = new DirectoryViewController;
    browser->setDirectoryPath(folder);
    auto* navigation = new platform::NavigationController(browser);
    platform::Window window;
    window.resize(1024, 768);
    window.setRootViewController(navigation);
    window.makeKeyAndVisible();
    QApplication::processEvents();

    // Tick the rows (an unzip taps its row instead).
    const bool isUnzip = operation == QLatin1String("unzip");
    if (!isUnzip)
        browser->editClicked();
    QHash<QString, int> rows;
    const QList<File> items = browser->directoryItems();
    for (int row = 0; row < items.size(); ++row)
        rows.insert(items.at(row).localizedFilename(), row);
    platform::TableView* table = browser->directoryTableView();
    QItemSelection selection;
    if (all) {
        if (!items.isEmpty())
            selection.select(table->model()->index(0, 0), table->model()->index(int(items.size()) - 1, 0));
    } else {
        for (const QString& name : arguments) {
            const auto row = rows.constFind(name);
            if (row == rows.constEnd()) {
                std::fprintf(stderr, "browser_ops: no row named %s\n", qPrintable(name));
                return kUsage;
            }
            selection.append(QItemSelectionRange(table->model()->index(*row, 0)));
        }
    }
    if (!isUnzip) {
        table->selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QApplication::processEvents();
    }

    AlertAnswerer answerer(withReturn);
    std::unique_ptr<MainThreadMeasure> probe;
    QElapsedTimer clock;
    // From the press that starts the operation (a panel's entry, after the
    // button that shows the panel).
    auto start = [&] {
        probe = std::make_unique<MainThreadMeasure>();
        probe->start();
        clock.start();
    };
    if (operation == QLatin1String("copy")) {
        start();
        browser->copyButton()->click();
    } else if (operation == QLatin1String("delete")) {
        start();
        browser->rubbishButton()->click();
    } else if (operation == QLatin1String("email")) {
        start();
        browser->emailButton()->click();
    } else if (isUnzip) {
        if (selection.size() != 1)
            return usage("unzip takes one NAME");
        browser->tableViewDidSelectRow(selection.first().topLeft());
        QApplication::processEvents();
        const QList<platform::ActionSheet*> sheets = platform::ActionSheet::visibleSheets();
        if (sheets.isEmpty()) {
            std::fprintf(stderr, "browser_ops: no sheet came up for %s\n", qPrintable(arguments.first()));
            return kUsage;
        }
        start();
        sheets.first()->pressButton(QStringLiteral("Unzip"));
    } else if (operation == QLatin1String("move")) {
        browser->moveButton()->click();
        auto* panel = static_cast<MoveView*>(browser->moveView());
        const int row = panel->folders().indexOf(destination);
        if (row < 0) {
            std::fprintf(stderr, "browser_ops: the move panel does not offer %s\n", qPrintable(destination));
            return kUsage;
        }
        QApplication::processEvents();
        start();
        panel->tableViewDidSelectRow(panel->folderTableView()->model()->index(row, 0));
    } else {
        browser->shareButton()->click();
        QApplication::processEvents();
        const int entry = operation == QLatin1String("zip") ? 0
            : operation == QLatin1String("dropbox")         ? 1
                                                            : 2;
        start();
        static_cast<ShareView*>(browser->shareView())->buttons().at(entry)->click();
    }

    // Over when the file work is done, the edit mode left and no panel is
    // presented any more.
    // A delete answered "No" stays in the edit mode.
    const bool isDelete = operation == QLatin1String("delete");
    auto over = [&] {
        return !browser->isRunningFileOperation()
            && !(isUnzip && browser->activityIndicatorView()->isAnimating())
            && (!browser->isEditing() || (isDelete && answerer.answered() > 0))
            && !navigation->presentedViewController() && !browser->presentedViewController()
            && platform::AlertView::visibleAlerts().isEmpty();
    };
    // Waits in the event loop, idle between looks, until `done` holds. It is
    // looked at whenever the loop has nothing left to do, so the end is seen
    // as it happens, and every 2 ms besides.
    auto waitUntil = [](const std::function<bool()>& done) {
        QEventLoop loop;
        QObject::connect(
            QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
                if (done())
                    loop.quit();
            });
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, &loop, [&] {
            if (done())
                loop.quit();
        });
        look.start(2);
        if (!done())
            loop.exec();
    };
    qint64 elapsedNs = -1;
    waitUntil([&] {
        if (elapsedNs < 0 && over())
            elapsedNs = clock.nsecsElapsed();
        return elapsedNs >= 0 || clock.elapsed() > kGiveUpMs;
    });
    if (elapsedNs < 0) {
        std::fprintf(stderr, "browser_ops: the operation did not end\n");
        return 1;
    }
    // The mail program may still be running: its failure is an alert too.
    auto programRunning = [&] {
        for (const QProcess* process : app.findChildren<QProcess*>()) {
            if (process->state() != QProcess::NotRunning)
                return clock.nsecsElapsed() < elapsedNs + kProgramWaitMs * 1000000;
        }
        return false;
    };
    const qint64 settled = clock.elapsed() + kSettleMs;
    waitUntil([&] { return clock.elapsed() >= settled && over() && !programRunning(); });
    std::printf("TIME %.3f\nLATE %lld\nLATE-WAITING %lld\n", double(elapsedNs) / 1e6,
        static_cast<long long>(probe->lateMaxMs()), static_cast<long long>(probe->lateMaxWaitingMs()));
    return 0;
}
