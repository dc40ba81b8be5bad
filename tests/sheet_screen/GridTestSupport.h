/*
 * Helpers for the grid tests: openSheet builds a Spreadsheet from CSV bytes in memory, and
 * RecordingController stands in for a tile's controller, returning the sheet and marks a test
 * assigns and counting the update and selection calls, so a test can drive a heading or tile and
 * then read what it did.
 */
#pragma once

#include <memory>

#include <QImage>
#include <QPainter>
#include <QUrl>

#include "sheet_screen/SpreadsheetTileController.h"
#include "spreadsheet/Spreadsheet.h"

namespace gridtest {

// A sheet read from CSV text.
inline std::shared_ptr<Spreadsheet> openSheet(const QByteArray& csv)
{
    // The file URL is never read; the contents come only from the given CSV.
    auto sheet = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(QStringLiteral("/nonexistent/Sheet.csv")));
    sheet->loadFromContents(csv, QStringLiteral("csv"), nullptr);
    return sheet;
}

// Records what a tile asks of its controller.
class RecordingController : public SpreadsheetTileController
{
public:
    std::shared_ptr<Spreadsheet> sheet() const override { return shown; }
    GridMarks& marks() override { return state; }
    CellRange lastSelection() const override { return last; }
    void cellValueUpdate() override { ++updates; }
    void cellSelected() override { ++selections; }
    bool isEditingField() const override { return editing; }
    QString editFieldText() const override { return text; }
    void setEditFieldText(const QString& value) override { text = value; }

    std::shared_ptr<Spreadsheet> shown;
    GridMarks state;
    CellRange last;
    int updates = 0;
    int selections = 0;
    bool editing = false;
    QString text;
};

} // namespace gridtest
