#pragma once

#include <functional>

#include <QList>
#include <QString>

class QFileDialog;
class QObject;

namespace platform {

// Asks for a folder without blocking the caller: a folder dialog over the
// main window. The answer reaches the object that asked, on the main thread,
// unless it is gone by then.
class FolderDialog
{
public:
    FolderDialog() = delete;

    // `done` hears the chosen folder, or an empty path when the dialog was
    // closed without a choice.
    static void chooseFolder(
        const QString& title, QObject* receiver, std::function<void(const QString& folder)> done);

    // The folder dialogs on screen now (for tests and automation).
    static QList<QFileDialog*> visibleDialogs();
    // Answers the first visible dialog with this folder as if it had been
    // chosen (an empty path cancels); false when no dialog is shown.
    static bool answerVisibleDialog(const QString& folder);
};

} // namespace platform
