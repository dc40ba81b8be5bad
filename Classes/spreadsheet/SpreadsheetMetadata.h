#pragma once

#include <memory>

#include <QByteArray>
#include <QString>
#include <QUrl>

#include "document/PlatformDocument.h"

class Spreadsheet;
namespace platform {
class ReplacingFile;
}

// The hidden XML sidecar of a sheet, ".<name>.metadata" beside the CSV file:
// column widths and cell styles. It holds no data of its own: writing reads
// the sheet, reading writes into it. On a large sheet the file runs to
// hundreds of megabytes, so it is read and written in pieces. A sidecar
// that does not parse is applied up to its damage and set aside (renamed
// with ".damaged"), and its open fails, so that the sheet makes a new one.
class SpreadsheetMetadata : public platform::PlatformDocument
{
public:
    SpreadsheetMetadata(const QUrl& fileUrl, Spreadsheet* spreadsheet);
    ~SpreadsheetMetadata() override;

    Spreadsheet* spreadsheet() const { return m_spreadsheet; }
    void setSpreadsheet(Spreadsheet* spreadsheet) { m_spreadsheet = spreadsheet; }

    // Writes the file straight to its place, piece by piece.
    bool save(const QUrl& url, SaveOperation operation, platform::Error* error = nullptr) override;
    // Saves as save() does (never ForCreatingNew), but the written file waits
    // whole under a hidden name: commitHeldSave() gives it its name,
    // discardHeldSave() removes it. A sheet replaces neither of its files
    // until both are whole.
    bool saveHeld(const QUrl& url, SaveOperation operation, platform::Error* error = nullptr);
    bool commitHeldSave(platform::Error* error = nullptr);
    // Commits the sheet's own file (written, not committed) and the held
    // sidecar as one pair: after a kill both are new or both old. Without a
    // held sidecar the sheet's file alone.
    bool commitHeldSaveTogether(platform::ReplacingFile& sheetFile, platform::Error* error = nullptr);
    void discardHeldSave();

    // The writer: root "Tabulon", the widths and one element per cell of the
    // content box, one line per row.
    std::optional<QByteArray> contentsForType(const QString& typeName, platform::Error* error) override;
    // The reader: applies what it can read to the sheet, up to any damage;
    // always succeeds.
    bool loadFromContents(
        const QByteArray& contents, const QString& typeName, platform::Error* error) override;

    // Where the last open set a damaged sidecar aside, once; empty when it
    // set none aside.
    QString takeSetAsidePath();

    static QByteArray contents(const Spreadsheet& sheet);
    // Whether the sheet has no formatting beyond the defaults (widths,
    // styles, formats): without a sidecar it opens the same.
    static bool holdsOnlyDefaults(const Spreadsheet& sheet);
    static void load(const QByteArray& contents, Spreadsheet& sheet);

protected:
    bool readFromURL(const QUrl& url, platform::Error* error) override;
    bool writeContents(const QByteArray& contents, const QUrl& url, platform::Error* error) override;

private:
    Spreadsheet* m_spreadsheet; // owns this sidecar
    bool m_streamingSave = false;
    bool m_holdingSave = false;
    std::unique_ptr<platform::ReplacingFile> m_heldFile;
    QString m_setAsidePath;
};
