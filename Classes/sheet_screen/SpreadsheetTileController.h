#pragma once

#include <memory>

#include <QString>

#include "sheet_screen/GridMarks.h"

class Spreadsheet;

// What the grid's tiles and heading strips ask of the screen that holds them.
class SpreadsheetTileController
{
public:
    virtual ~SpreadsheetTileController() = default;

    // The sheet shown; none while the screen holds none.
    virtual std::shared_ptr<Spreadsheet> sheet() const = 0;

    // The screen's marks: touches change its selection, tiles draw both.
    virtual GridMarks& marks() = 0;
    // The selection as the screen last acted on it (cellSelected).
    virtual CellRange lastSelection() const = 0;
    // Stores the text being edited into the selected cell.
    virtual void cellValueUpdate() = 0;
    // The selection changed.
    virtual void cellSelected() = 0;
    // The formula bar's edit field: whether it is being edited, and its text.
    virtual bool isEditingField() const = 0;
    virtual QString editFieldText() const = 0;
    virtual void setEditFieldText(const QString& text) = 0;
    // Whether a formula is being typed in the field, where a touched cell
    // joins it as a reference.
    virtual bool isEditingFormula() const { return isEditingField() && editFieldText().startsWith(u'='); }
};
