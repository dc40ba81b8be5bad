#pragma once

#include <QByteArray>
#include <QUrl>

#include "document/PlatformDocument.h"

class Spreadsheet;

// The hidden XML sidecar of a sheet, ".<name>.metadata" beside the CSV file:
// column widths and cell styles. It holds no data of its own: writing reads
// the sheet, reading writes into it.
class SpreadsheetMetadata : public platform::PlatformDocument
{
public:
    SpreadsheetMetadata(const QUrl& fileUrl, Spreadsheet* spreadsheet);
    ~SpreadsheetMetadata() override;
    Spreadsheet* spreadsheet() const { return m_spreadsheet; }
    void setSpreadsheet(Spreadsheet* spreadsheet) { m_spreadsheet = spreadsheet; }

    // The writer: root "Tabulon", the widths and one element per cell of the
    // content box, one line per row.
    std::optional<QByteArray> contentsForType(const QString& typeName, platform::Error* error) override;
    // The reader: applies what it can read to the sheet, up to any damage;
    // always succeeds.
    bool loadFromContents(
        const QByteArray& contents, const QString& typeName, platform::Error* error) override;

    static QByteArray contents(const Spreadsheet& sheet);
    static void load(const QByteArray& contents, Spreadsheet& sheet);

private:
    Spreadsheet* m_spreadsheet; // owns this sidecar
};
