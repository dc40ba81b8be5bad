/*
 * Opens a sheet as the shared editing context's document and shows the sheet's one-time open
 * notice in an alert. When the URL changes, a new Spreadsheet is made for it, set on the current
 * context and then handed to replaceDocument. Both the screen appearing and a document change
 * check for the notice, so it shows whichever way the sheet arrives.
 */
#include "SpreadsheetViewController.h"

#include "core/Context.h"
#include "core/Document.h"
#include "core/Localization.h"
#include "spreadsheet/Spreadsheet.h"
#include "ui/AlertView.h"

SpreadsheetViewController::SpreadsheetViewController(QObject* parent)
    : DocumentViewController(parent)
{
    // The base may hold no document yet, and then the title is left as it is.
    if (document())
        setTitle(document()->localizedName());
}

SpreadsheetViewController::~SpreadsheetViewController()
{
    resetEditingContext();
}

void SpreadsheetViewController::documentUrlChangedTo(
    const QUrl& url, std::function<void(bool success)> completion)
{
    auto sheet = std::make_shared<Spreadsheet>(url);
    // The grid edits the editing context's document.
    Context::current()->setDocument(sheet);
    replaceDocument(sheet, std::move(completion));
}

void SpreadsheetViewController::viewDidAppear(bool animated)
{
    DocumentViewController::viewDidAppear(animated);
    tellOpenNotice();
}

void SpreadsheetViewController::documentDidChange()
{
    tellOpenNotice();
}

void SpreadsheetViewController::tellOpenNotice()
{
    auto sheet = std::dynamic_pointer_cast<Spreadsheet>(document());
    // A document that is not a Spreadsheet gives an empty notice, and an empty notice shows
    // nothing.
    const QString notice = sheet ? sheet->takeOpenNotice() : QString();
    if (notice.isEmpty())
        return;
    auto* alert = new platform::AlertView(
        QString(), notice, nullptr, Localization::localizedString(QStringLiteral("Ok")));
    alert->show();
}
