/*
 * Helpers for spreadsheet tests. A scoped region switch for the number formatter, a sheet URL in a
 * folder meant not to exist, a sheet built straight from CSV bytes, a cell value lookup that marks
 * positions outside the sheet, and the rows the CSV reader yields as string lists.
 */
#pragma once

#include <memory>

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "foundation/NumberFormatter.h"
#include "spreadsheet/CsvReader.h"
#include "spreadsheet/Spreadsheet.h"
#include "support/TestEnvironment.h"

namespace sheettest {

// Sets the region for the scope of a test.
class RegionScope
{
public:
    explicit RegionScope(const char* name)
    {
        // The name is any QLocale name, such as "de_DE", and affects number formatting until the
        // scope ends.
        platform::NumberFormatter::setRegion(QLocale(QString::fromLatin1(name)));
    }
    // The destructor always goes back to en_US rather than to whatever region was set before, so
    // tests rely on en_US being the default.
    ~RegionScope() { platform::NumberFormatter::setRegion(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

inline QUrl sheetUrl(const QString& name = QStringLiteral("Sheet.csv"))
{
    // For example, sheetUrl() gives the local file /nonexistent/folder/Sheet.csv.
    return QUrl::fromLocalFile(QStringLiteral("/nonexistent/folder/") + name);
}

// A sheet read from CSV text.
inline std::shared_ptr<Spreadsheet> sheetFrom(const QByteArray& csv)
{
    auto sheet = std::make_shared<Spreadsheet>(sheetUrl());
    sheet->loadFromContents(csv, QStringLiteral("csv"), nullptr);
    return sheet;
}

inline QString valueAt(Spreadsheet& sheet, int row, int column)
{
    Cell* cell = sheet.cellWithinSheet(row, column);
    // The "<outside>" marker keeps a position past the sheet apart from a cell whose value is
    // empty.
    return cell ? cell->value() : QStringLiteral("<outside>");
}

// Every row the CSV reader finds, as texts.
inline QList<QStringList> csvRows(const QByteArray& csv)
{
    CsvReader reader(csv);
    std::vector<std::string> fields;
    QList<QStringList> rows;
    // The same fields vector is handed to readRow for every row. The loop stops when readRow
    // returns false.
    while (reader.readRow(fields)) {
        QStringList row;
        for (const auto& field : fields)
            row << QString::fromStdString(field);
        rows << row;
    }
    return rows;
}

} // namespace sheettest
