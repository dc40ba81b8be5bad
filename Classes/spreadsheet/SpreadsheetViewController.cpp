#include "SpreadsheetViewController.h"

#include "core/Document.h"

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
