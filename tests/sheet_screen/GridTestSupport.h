#pragma once

#include <memory>

#include <QImage>
#include <QPainter>
#include <QUrl>

#include "sheet_screen/SpreadsheetTileController.h"
#include "spreadsheet/SheetContext.h"
#include "spreadsheet/Spreadsheet.h"

namespace gridtest {

// A sheet read from CSV text made the editing context's sheet, with a page
// size and the selection cleared.
inline std::shared_ptr<Spreadsheet> openSheet(const QByteArray& csv, const QSizeF& page = QSizeF(600, 400))
{
    SheetContext::setCurrent(nullptr);
    auto sheet = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(QStringLiteral("/nonexistent/Sheet.csv")));
    sheet->loadFromContents(csv, QStringLiteral("csv"), nullptr);
    const auto context = SheetContext::current();
    context->setCurrentSheet(sheet);
    context->setViewDimensions(QRectF(QPointF(0, 0), page));
    context->setSelectedCell(std::nullopt);
    context->setSelectedCellTo(std::nullopt);
    context->setLastSelectedCell(std::nullopt);
    context->setLastSelectedCellTo(std::nullopt);
    context->setClipboardCell(std::nullopt);
    context->setClipboardCellTo(std::nullopt);
    return sheet;
}

// Records what a tile asks of its controller.
class RecordingController : public SpreadsheetTileController
{
public:
    void cellValueUpdate() override { ++updates; }
    void cellSelected() override { ++selections; }
    bool isEditingField() const override { return editing; }
    QString editFieldText() const override { return text; }
    void setEditFieldText(const QString& value) override { text = value; }

    int updates = 0;
    int selections = 0;
    bool editing = false;
    QString text;
};

} // namespace gridtest
