#include "SpreadsheetViewController.h"

#include "core/Context.h"
#include "core/Document.h"
#include "spreadsheet/Spreadsheet.h"

SpreadsheetViewController::SpreadsheetViewController(QObject* parent)
    : DocumentViewController(parent)
{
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
