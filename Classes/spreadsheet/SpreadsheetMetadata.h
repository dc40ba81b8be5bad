#pragma once

#include <QByteArray>
#include <QUrl>

class Spreadsheet;

// The hidden XML sidecar of a sheet, ".<name>.metadata" beside the CSV file:
// column widths and cell styles. It holds no data of its own: writing reads
// the sheet, reading writes into it.
class SpreadsheetMetadata
{
public:
    SpreadsheetMetadata(const QUrl& fileUrl, Spreadsheet* spreadsheet);
    virtual ~SpreadsheetMetadata();

    QUrl fileUrl() const { return m_fileUrl; }
    Spreadsheet* spreadsheet() const { return m_spreadsheet; }
    void setSpreadsheet(Spreadsheet* spreadsheet) { m_spreadsheet = spreadsheet; }

    // The writer: root "Tabulon", the widths and one element per cell of the
    // content box, one line per row.
    QByteArray contentsForType() const;
    // The reader: applies what it can read to the sheet, up to any damage;
    // always succeeds.
    bool loadFromContents(const QByteArray& contents);

    static QByteArray contents(const Spreadsheet& sheet);
    static void load(const QByteArray& contents, Spreadsheet& sheet);

private:
    QUrl m_fileUrl;
    Spreadsheet* m_spreadsheet; // owns this sidecar
};
