#pragma once

#include <memory>

#include <QImage>
#include <QPainter>
#include <QUrl>

#include "sheet_screen/SpreadsheetTileController.h"
#include "spreadsheet/SheetContext.h"
#include "spreadsheet/Spreadsheet.h"

namespace gridtest {

// A sheet read from CSV text made the editing context's sheet.
inline std::shared_ptr<Spreadsheet> openSheet(const QByteArray& csv)
{
    SheetContext::setCurrent(nullptr);
    auto sheet = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(QStringLiteral("/nonexistent/Sheet.csv")));
    sheet->loadFromContents(csv, QStringLiteral("csv"), nullptr);
    SheetContext::current()->setCurrentSheet(sheet);
    return sheet;
}

// Records what a tile asks of its controller.
class RecordingController : public SpreadsheetTileController
{
public:
    GridMarks& marks() override { return state; }
    CellRange lastSelection() const override { return last; }
    void cellValueUpdate() override { ++updates; }
    void cellSelected() override { ++selections; }
    bool isEditingField() const override { return editing; }
    QString editFieldText() const override { return text; }
    void setEditFieldText(const QString& value) override { text = value; }

    GridMarks state;
    CellRange last;
    int updates = 0;
    int selections = 0;
    bool editing = false;
    QString text;
};

} // namespace gridtest
