#pragma once

#include <functional>
#include <memory>

#include "core/DocumentControllerDelegate.h"
#include "foundation/Error.h"
#include "ui/ViewController.h"

class Document;
class FilePropertyViewController;
namespace platform {
class BarButtonItem;
}

// The base of the document editors: the document they edit, handed in by
// whoever makes the screen, and the three ways to leave it.
// Each editor builds its own back menu and calls save(), saveAs() and
// discard() from it.
class DocumentViewController : public platform::ViewController, public DocumentControllerDelegate
{
    Q_OBJECT
public:
    explicit DocumentViewController(std::shared_ptr<Document> document, QObject* parent = nullptr);
    ~DocumentViewController() override;

    std::shared_ptr<Document> document() const override { return m_document; }
    void setDocument(std::shared_ptr<Document> document) override;

    // Closes the document on the document queue (which writes its unsaved
    // changes), then leaves the editor. When the close fails the editor stays
    // on the document with its changes, an alert names the file and the
    // system's reason, and saveFailed() runs; Save and Save As work again.
    void save();
    // What Ctrl+S does: stores the edits and writes them to the document's
    // file while the editor stays, with its cursor, scroll and undo history.
    // A failure is shown as Save shows it. False when nothing was written.
    bool saveInPlace();
    // Save for the application going away: the edits are stored and, when
    // anything is unsaved, the document closed at once, without leaving. False when something could
    // not be written (shown as Save shows it) or the editor cannot save now;
    // the document then stays open with its changes.
    bool saveBeforeClosing();
    // Pushes the file property screen as the Save As screen: save type 0 for
    // a new document, 1 otherwise. Answers the screen pushed, if any.
    FilePropertyViewController* saveAs();
    // Throws unsaved changes away, closes the document and leaves the editor;
    // a new document's file goes too, with its hidden companions. Nothing is
    // ever written, even when the file can't be read back.
    virtual void discard();

protected:
    // Puts what the user typed into the document, as the editor's own Save
    // entry does first. False when the editor cannot save as it stands (it
    // tells the user why).
    virtual bool storeEdits() { return true; }
    // After a failed Save, on the main thread: the editor takes input again.
    virtual void saveFailed() { }
    // Makes `replacement` the edited document and opens it on the document
    // queue; then, on the main thread, documentDidChange() runs and the
    // completion gets the open's result. For documentUrlChangedTo().
    void replaceDocument(std::shared_ptr<Document> replacement, std::function<void(bool success)> completion);
    // Refreshes the screen for a replaced document.
    virtual void documentDidChange() { }
    // Pops the editor from its navigation stack, animated.
    void leave();
    // True when the document's file is as it was last read or written here;
    // otherwise asks the user as a save does and answers false (`proceed`
    // runs again when the user chooses to overwrite). For an editor that
    // writes the file itself (a recording).
    bool checkOutsideChange(std::function<void()> proceed);
    // What the Save of the editor's back menu does (save() by default).
    virtual void saveClicked();
    // Puts the edits into the document for a save that stays (Ctrl+S), as
    // the editor's Save entry does first; storeEdits() by default.
    virtual bool storeEditsForSave() { return storeEdits(); }
    // What Ctrl+S does: saveInPlace() by default.
    virtual void saveKeyPressed() { saveInPlace(); }
    // The editor's standard keys, on its view: Ctrl+S is saveKeyPressed();
    // Escape presses `back`, the item that opens the Save/Discard menu.
    void installEditorKeys(platform::BarButtonItem* back);
    // The "File" item at the left of the navigation bar, which runs
    // `clicked` (the editor's back menu).
    platform::BarButtonItem* placeFileButton(std::function<void()> clicked);
    // Leaves the editing context to a fresh one, as an editor does when it
    // goes away; the sharing status line carries over.
    static void resetEditingContext();
    // Shows a failed save: the question below, or the failure alert.
    void showSaveFailure(const platform::Error& error, std::function<void()> retry);
    // The failure alert's message with only Ok, once the editor is gone.
    static void showSaveFailedMessage(const QString& fileName, const platform::Error& error);

private:
    static void showCloseFailedAlert();
    // Why the save failed, with Cancel (back to the edits), Save As… and
    // Discard.
    void showSaveFailedAlert(const QString& fileName, const platform::Error& error);
    // After a save refused because another program changed the file: asks
    // whether to overwrite it (then `retry` runs again), save under another
    // name, or keep editing.
    void askAboutOutsideChange(std::function<void()> retry);

    std::shared_ptr<Document> m_document;
};
