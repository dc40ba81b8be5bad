#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include "document/Document.h"
#include "spreadsheet/Cell.h"
#include "spreadsheet/CellSlot.h"
#include "spreadsheet/ColumnDefinition.h"
#include "spreadsheet/CsvForm.h"
#include "spreadsheet/Pair.h"
#include "spreadsheet/RowDefinition.h"

class FormulaDependents;
class SpreadsheetMetadata;

// A sheet of cells read from and written to a CSV file, with its column and
// row definitions and its formatting sidecar, which is opened, saved, reverted
// and closed right after the sheet. The sheet grows on access and shrinks
// only by deleting columns or rows. Cells are owned by the sheet. A Cell*
// looked up under a CellLifetime::Guard stays valid until the guard ends; on
// the main thread, without one, until its column or row is deleted or the
// sheet is reloaded there. Cell lookup and growth are guarded by the sheet's
// lock; the structure is changed on the main thread (or while nobody else
// sees it).
class Spreadsheet : public Document
{
public:
    // A sheet of the default size for the file.
    explicit Spreadsheet(const QUrl& fileUrl);
    ~Spreadsheet() override;

    std::shared_ptr<Document> makeDocumentOfSameClass(const QUrl& url) const override;

    // The hidden sidecar beside the file: ".<name>.metadata".
    QString metadataPath() const;
    SpreadsheetMetadata& spreadsheetMetadata() { return *m_metadata; }

    // Sum of the column widths by sum of the row heights.
    QSizeF size() const;

    // The cell there, growing the sheet (resizeStep beyond the index) when
    // needed. Null for a negative index or a column at or past maxColumns
    // that no row holds.
    Cell* cellAtRow(int row, int column);
    // The cell named by an A1 text ("B7", "$AB$12"), growing the sheet.
    Cell* cellAtReference(const QString& reference);
    // The cell there when the sheet already reaches that far; never grows.
    Cell* cellWithinSheet(int row, int column);
    // The cell there when one was ever made; never makes a cell nor grows
    // the sheet (for drawing, which visits empty slots).
    Cell* existingCell(int row, int column);

    // Grows to at least `columns` (at most maxColumns) by `rows`.
    void resizeWithX(int columns, int rows);
    // Makes room for `rows` rows without adding any, so that growing to them
    // later moves no row. Any thread: the larger storage is made and touched
    // without the lock, which is held only to move the rows' places into it.
    void reserveRows(int rows);
    // The rows the sheet can grow to without moving its rows.
    int rowCapacity() const;
    // Marks every formula for computing again.
    void refresh();
    // After the value of the cell at (row, column) was stored: marks for
    // computing again the formulas that read it, directly or through other
    // formulas, and no others. On the main thread.
    void cellChanged(int row, int column);

    // Structural edits, on the main thread. Each moves the references of
    // every formula so that they keep naming the same cells, then refreshes
    // the formulas. Insert and paste go before the given column or row.
    void insertColumnAt(int column);
    void insertRowAt(int row);
    void deleteColumnAt(int column);
    void deleteRowAt(int row);
    // Copies of the `count` columns (rows) from `first` on; a target inside
    // that span still copies the originals. Nothing for an empty span.
    void pasteColumnAt(int column, int first, int count);
    void pasteRowAt(int row, int first, int count);
    // Moves every reference at or past column fromX and row fromY by (byX,
    // byY), "$" parts included; text between quotation marks is left alone.
    void shiftCellReferencesFromX(int fromX, int byX, int fromY, int byY);
    // After `column` (or, given -1 for it, `row`) is deleted: references past
    // it move back by one; a range losing its first or last line ends at the
    // next one; a reference to a deleted cell, or a range wholly deleted,
    // becomes FormulaProgram::deletedReference, which fails where it is read.
    void deleteReferencesTo(int column, int row);

    int rowCount() const;
    int cellCount(int row) const; // cells in that row, 0 past the last row
    int columnCount() const; // cells in the longest row
    // Whether a cell in a column from `from` through `to` holds a value.
    bool holdsValueInColumns(int from, int to) const;
    // Column and row of the last cell holding a value; (0, 0) for an empty sheet.
    Pair contentBox() const;

    int columnDefinitionCount() const;
    QList<ColumnDefinition> columnDefinitions() const;
    // A column past the definitions answers the default width, placed after the last.
    ColumnDefinition columnDefinition(int column) const;
    void setColumnWidth(int column, int width); // moves the columns after it
    void setColumnDefinitions(const QList<ColumnDefinition>& definitions);
    void updateAbsoluteX();
    int rowDefinitionCount() const;

    // Hit testing in points; a boundary belongs to the column on its left.
    int columnAtCoordinateX(double x) const;
    int rowAtCoordinateY(double y) const;

    // Open: the CSV file, then the sidecar; a damaged sidecar is made again
    // from what could be read, a missing one is left to the first save.
    // Save and revert: the CSV file, then the sidecar (a revert without one
    // goes back to the file's own formatting). Close (on the document
    // queue): the CSV file, then the sidecar when it is open.
    bool open(platform::Error* error = nullptr) override;
    // What the user is to be told about the last open, once: a damaged
    // sidecar that was set aside and made again, or one set aside because
    // a save cut short, or another writer, left it beside a newer sheet.
    // Empty when nothing.
    QString takeOpenNotice();
    // For a writer that replaces a sheet's file without opening the sheet (an
    // upload), before it renames its new file (last modified at
    // `replacementModifiedNs`, in nanoseconds since the epoch) over
    // `sheetPath`: dates the formatting so that the next open sets it aside
    // and tells of it, as for a sheet another program wrote over, while the
    // file still at `sheetPath` keeps it. True when there is no formatting;
    // false when its date cannot be set.
    static bool formattingNotForReplacement(const QString& sheetPath, qint64 replacementModifiedNs);
    // A free name beside `sidecarPath` for formatting that is set aside, no
    // longer applied.
    static QString earlierVersionName(const QString& sidecarPath);
    bool save(const QUrl& url, SaveOperation operation, platform::Error* error = nullptr) override;
    bool revert(const QUrl& url, platform::Error* error = nullptr) override;
    bool close(platform::Error* error = nullptr) override;
    void closeWithCompletionHandler(CompletionHandler handler) override;
    void reopenAfterFailedClose() override;

    // The CSV reader: replaces the cells with the rows read. A file beyond
    // the reader's bounds, or one there is not memory for, fails the open
    // with an error and leaves the cells as they were.
    bool loadFromContents(
        const QByteArray& contents, const QString& typeName, platform::Error* error) override;
    // The CSV writer: every row up to the last holding a value, each up to
    // its own last value (or the sheet's width, in a file whose rows all had
    // one width), in the form the file was read in; running out of memory
    // fails with an error.
    std::optional<QByteArray> contentsForType(const QString& typeName, platform::Error* error) override;
    // The same; throws std::bad_alloc when memory runs out.
    QByteArray csvContents() const;
    // The form the CSV file was read in and is written back in.
    CsvForm csvForm() const;

    // The sheet's lock, for the structural edits that change rows and columns.
    std::mutex& mutex() const { return m_mutex; }
    // Direct access to the rows for structural edits; hold mutex(). A null
    // cell is an empty one that was never touched.
    std::vector<std::vector<CellSlot>>& rowCells() { return m_rowCells; }
    std::vector<ColumnDefinition>& columnDefinitionsLocked() { return m_columnDefinitions; }
    std::vector<RowDefinition>& rowDefinitionsLocked() { return m_rowDefinitions; }
    void updateAbsoluteXLocked();
    void resizeLocked(int columns, int rows);
    Cell* cellLocked(int row, int column); // makes the empty cell of an existing slot

protected:
    // Writes the sheet's file, which replaces the old one once the sidecar
    // of the same save is whole (see save()).
    bool writeContents(const QByteArray& contents, const QUrl& url, platform::Error* error) override;

private:
    // A sidecar written beside the making of the sheet's contents.
    class SidecarWrite;
    // Renames the sidecar aside when a save cut short (see save()) or a
    // write we were not told of left it beside a newer sheet file.
    void setAsideSidecarOfEarlierVersion();
    using Rows = std::vector<std::vector<CellSlot>>;
    bool readCsv(const QByteArray& contents, platform::Error* error);
    // The CSV text in UTF-8, in pieces in their order, and the form it is in.
    std::vector<QByteArray> csvPieces(CsvForm& form) const;
    Pair contentBoxLocked() const;
    void markEveryFormula();
    // Forgets which formulas read which cells: the formulas or their places changed.
    void dropDependents();
    // Makes the index of which formulas read which cells, m_dependentsMutex
    // held; leaves none when the sheet cannot be indexed.
    void makeDependentsLocked();
    // Starts making that index on the global queue, so that the first change
    // finds it made or waits only for what is left of it.
    void makeDependentsAhead();
    // Waits for the index being made ahead, or stops it from starting.
    void settleDependentsAhead();

    mutable std::mutex m_mutex;
    // Which formulas read which cells: made ahead after a large sheet is read,
    // else at a change when there is none.
    std::mutex m_dependentsMutex;
    std::unique_ptr<FormulaDependents> m_dependents;
    struct DependentsAhead;
    std::shared_ptr<DependentsAhead> m_dependentsAhead;
    Rows m_rowCells;
    std::vector<ColumnDefinition> m_columnDefinitions;
    std::vector<RowDefinition> m_rowDefinitions;
    std::shared_ptr<SpreadsheetMetadata> m_metadata;
    CsvForm m_csvForm; // guarded by m_mutex
    // Where the last open put a sidecar of the sheet's earlier version, and
    // whether another writer made that version earlier (else a save cut short).
    QString m_earlierSidecarPath;
    bool m_sheetWrittenOver = false;
    // The sidecar of the save under way; touched by the saving thread only.
    std::shared_ptr<SidecarWrite> m_sidecarWrite;
    // During a save, contentsForType() leaves the file's bytes here, in
    // pieces, for the writeContents() that follows, instead of joining them
    // into one buffer; touched by the saving thread only.
    bool m_savingInPieces = false;
    std::vector<QByteArray> m_savedPieces;
};
