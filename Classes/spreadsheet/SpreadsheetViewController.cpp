#include "SpreadsheetViewController.h"

#include "core/Context.h"
#include "core/Document.h"

SpreadsheetViewController::SpreadsheetViewController(QObject* parent)
    : DocumentViewController(parent)
{
    if (document())
        setTitle(document()->localizedName());
}

SpreadsheetViewController::~SpreadsheetViewController()
{
    Context::setCurrent(nullptr);
}
