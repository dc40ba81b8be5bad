#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QString>

class FormulaEvaluator;
class Spreadsheet;

// One cell of a sheet: the entered value (numbers kept with "." and without
// grouping), its formatting, and the text to show, computed when asked for.
// The value is stored under a lock; the formatting fields are atomic.
class Cell
{
public:
    enum Format { Text = 0, Number = 1, Percent = 2, Currency = 3 };

    Cell();
    ~Cell();
    Cell(const Cell&) = delete;
    Cell& operator=(const Cell&) = delete;
    // Cells come from the sheet objects' pool.
    static void* operator new(size_t size);
    static void operator delete(void* cell) noexcept;

    // Every default back: empty value, not bold or italic, colours 0,
    // decimals 2, format 0; the display is stale.
    void reset();

    QString value() const;
    std::string valueUtf8() const;
    // The value into `text`, reusing its storage.
    void valueInto(QString& text) const;
    void valueInto(std::string& text) const;
    // The value's length in UTF-8 bytes.
    size_t valueSize() const;
    // A piece of the value, for showing part of a long one: the bytes from
    // `from` to `to`, both moved back to the start of their character (and
    // kept within the value), and their text.
    struct Piece
    {
        size_t from = 0;
        size_t to = 0;
        QString text;
    };
    Piece valuePiece(size_t from, size_t to) const;
    // The same piece of any UTF-8 text.
    static Piece pieceOf(std::string_view text, size_t from, size_t to);
    bool isEmpty() const;
    bool isFormula() const; // the value begins with "="

    // Stores an entry: numbers ("1,234", "1,5", "-.5"), currency ("-$1,234.50")
    // and percentages ("250%") are normalised to plain "." numbers and set the
    // format; anything else is kept as given with format 0.
    void setValue(const QString& text);
    // Where an entry comes from: a value read from a file is stored once and
    // seldom replaced, so a formula's text then lies beside the sheet's cells.
    enum class Origin : std::uint8_t { Entry, File };
    void setValueUtf8(std::string_view text, Origin origin = Origin::Entry);
    // A new cell holding the entry, as setValueUtf8() stores it in a cell
    // with every default (made without the lock: no other thread sees it yet).
    Cell(std::string_view value, Origin origin);

    // The text to show: a formula's result or the value, numbers printed with
    // the region's decimal separator and `decimals` digits. A formula reads
    // `sheet`, the one holding this cell (none for a cell of no sheet).
    QString displayValue(Spreadsheet* sheet);
    // The beginning of the display value, at least `count` characters of it
    // when it has them: for showing a text too long to show whole without
    // copying all of it.
    QString displayBeginning(qsizetype count, Spreadsheet* sheet);
    // The display value without its marks: percentages as fractions,
    // currency without "$". None when a percentage display holds no number.
    // Formulas read texts this way; numbers they read as formulaReading().
    std::optional<QString> numericDisplayValue(Spreadsheet* sheet);

    // What formulas read of the cell, without making text: None when there
    // is no reading (numericDisplayValue() is none), Empty for an empty
    // cell, Number for a number: the one held, as typed or as its formula
    // computed it, never the display's rounding of it. Text when the reading
    // is a text: ask numericDisplayValue(). Error for a formula that failed
    // ("INVALID" or "FORMULA"), which fails a formula reading it.
    struct Reading
    {
        enum class Kind : std::uint8_t { None, Empty, Number, Text, Error };
        Kind kind = Kind::Empty;
        bool isInteger = false; // written without a point and within 32 bits
        std::int32_t integer = 0;
        double real = 0; // the number either way; "-0" is minus zero
    };
    Reading formulaReading(Spreadsheet* sheet);
    // The raw text (a value or a formula result) formatted for display; a
    // number sets format 0 to 1.
    QString processDisplayValue(const QString& raw);

    // Marks the display stale (formulas compute again when next shown).
    void setNeedsUpdate();
    bool needsUpdate() const;
    // Clears the mark; whether it was set.
    bool takeNeedsUpdate();
    // A formula's computed result: the raw text processFormula answers, or
    // a number result as its canonical decimal text ("-12", "3.500000"),
    // shown from that text; formulas read `held`, the number computed,
    // which the text may round (the number the text gives without it).
    void setFormulaResult(const QString& raw);
    void setFormulaNumber(std::string_view canonical);
    void setFormulaNumber(std::string_view canonical, double held);
    // The same for a whole number (an integer or a real without fraction),
    // `separator` the region's decimal separator; false, having stored
    // nothing, when the number is not shown as a plain one or has more than
    // 15 significant digits with its decimals: setFormulaNumber() then.
    bool setFormulaWholeNumber(std::int64_t value, char separator);
    // The display value last computed for a formula, without computing.
    QString cachedDisplayValue() const;

    // A copy for pasting: the value through the entry rules, bold, italic and
    // colours; decimals and format are not copied.
    std::unique_ptr<Cell> copy() const;
    // Moves the relative references of a formula by (dx, dy); "$" parts stay.
    void shiftCellReferencesByX(int dx, int dy);

    bool isBoldFont() const { return flag(Bold); }
    void setBoldFont(bool bold) { setFlag(Bold, bold); }
    bool isItalicFont() const { return flag(Italic); }
    void setItalicFont(bool italic) { setFlag(Italic, italic); }
    // Colour codes 0 to 7, format 0 to 3 and decimals 0 to 8; setters clamp.
    int foreground() const { return m_colours.load(std::memory_order_relaxed) & 15; }
    void setForeground(int code);
    int background() const { return m_colours.load(std::memory_order_relaxed) >> 4; }
    void setBackground(int code);
    int decimals() const { return m_decimals.load(std::memory_order_relaxed); }
    void setDecimals(int decimals);
    int format() const { return m_format.load(std::memory_order_relaxed); }
    void setFormat(int format);

    // A count that moves on whenever what formulas read of any cell may have
    // changed: a value stored, a cell reset, a formula marked for computing
    // again, a sheet made, read or dropped (cellsChanged()). What was worked
    // out from cells' readings holds while it stays the same.
    static std::uint64_t changeCount() { return s_changeCount.load(std::memory_order_acquire); }
    static void cellsChanged() { s_changeCount.fetch_add(1, std::memory_order_acq_rel); }

    // The process's formula engine, the formula engine's own unless replaced;
    // without one a formula shows "INVALID".
    static void setFormulaEvaluator(std::shared_ptr<FormulaEvaluator> evaluator);
    static std::shared_ptr<FormulaEvaluator> formulaEvaluator();

private:
    enum Flag : std::uint8_t { Bold = 1, Italic = 2, Formula = 4, Stale = 8 };
    bool flag(Flag f) const { return m_flags.load(std::memory_order_relaxed) & f; }
    void setFlag(Flag f, bool on);
    void setColour(int shift, int code);
    void store(std::string_view value, int format, Origin origin = Origin::Entry);
    QString processDisplay(std::string_view raw);
    void storeFormulaResult(std::string_view display, const Reading& reading);
    // The reading of a number held, as this cell's decimals have it.
    Reading heldReading(double value) const;
    bool numberDisplay(std::string_view raw, std::string& display);
    // The display of a canonical number that needs no rounding, into
    // `display` (room for 32 characters); its length, 0 for any other number.
    size_t plainDisplay(std::string_view canonical, char separator, char* display);
    // Sets format 0 to 1, as showing a number does.
    void showsNumber();

    // A word kept in two halves: a cell then needs no more than 4-byte
    // alignment, and takes 12 bytes.
    class Word
    {
    public:
        operator std::uint64_t() const { return std::uint64_t(m_high) << 32 | m_low; }
        Word& operator=(std::uint64_t word)
        {
            m_low = std::uint32_t(word);
            m_high = std::uint32_t(word >> 32);
            return *this;
        }

    private:
        std::uint32_t m_low = 0;
        std::uint32_t m_high = 0;
    };

    // The value, under the lock. Most cells of a large sheet hold a short
    // number or word, kept in the word itself; longer texts and formulas
    // (with their last result) lie out of line; see Cell.cpp.
    Word m_value;
    std::atomic<std::uint8_t> m_flags {Stale};
    std::atomic<std::uint8_t> m_colours {0}; // foreground, background << 4
    std::atomic<std::int8_t> m_decimals {2};
    std::atomic<std::int8_t> m_format {0};

    static inline std::atomic<std::uint64_t> s_changeCount {0};
};
