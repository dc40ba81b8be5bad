/*
 * Shows a Qt folder dialog, not the native one, window-modal over the main window, and delivers a
 * single answer: the chosen path, or an empty one on cancel. The dialog deletes itself on close. A
 * shared flag lets only the first of fileSelected and rejected through, and a QPointer drops the
 * answer once the receiver is gone. A property tags these dialogs so that tests can find and
 * answer them.
 */
#include "FolderDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>

#include "Application.h"
#include "Window.h"

namespace platform {

namespace {
// Marks the dialogs made here so that visibleDialogs skips every other file dialog.
const char* const kFolderDialogProperty = "platform_folderDialog";
}

void FolderDialog::chooseFolder(
    const QString& title, QObject* receiver, std::function<void(const QString& folder)> done)
{
    auto* dialog = new QFileDialog(Application::shared().mainWindow(), title);
    dialog->setProperty(kFolderDialogProperty, true);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowModality(Qt::WindowModal);
    QPointer<QObject> guard(receiver);
    // Shared by both connections, because a selection followed by a close could otherwise reach
    // `done` twice.
    auto answered = std::make_shared<bool>(false);
    auto answer = [guard, done = std::move(done), answered](const QString& folder) {
        if (*answered)
            return;
        *answered = true;
        if (guard && done)
            done(folder);
    };
    // The dialog is the connection context, so both lambdas, and the callback they hold, go away
    // when the dialog is deleted.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, answer);
    QObject::connect(dialog, &QDialog::rejected, dialog, [answer] { answer(QString()); });
    dialog->open();
}

QList<QFileDialog*> FolderDialog::visibleDialogs()
{
    QList<QFileDialog*> dialogs;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        if (dialog && dialog->isVisible() && dialog->property(kFolderDialogProperty).toBool())
            dialogs.append(dialog);
    }
    return dialogs;
}

bool FolderDialog::answerVisibleDialog(const QString& folder)
{
    const QList<QFileDialog*> dialogs = visibleDialogs();
    if (dialogs.isEmpty())
        return false;
    // When several are shown, only the first in the top-level list is answered.
    QFileDialog* dialog = dialogs.first();
    if (folder.isEmpty()) {
        dialog->reject();
    } else {
        emit dialog->fileSelected(folder);
        dialog->close(); // already answered: the close is not heard as a cancel
    }
    return true;
}

} // namespace platform
