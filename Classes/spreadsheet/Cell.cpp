#include "Cell.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/NumberFormatter.h"
#include "spreadsheet/CellLifetime.h"
#include "spreadsheet/EntryPatterns.h"
#include "spreadsheet/Formula.h"
#include "spreadsheet/FormulaEvaluator.h"
#include "spreadsheet/FormulaProgram.h"
#include "spreadsheet/ReferenceScanner.h"
#include "spreadsheet/SmallObjectPool.h"

using platform::NumberFormatter;

namespace {

// A cell's value, and the text a formula shows, are kept in one word: most
// cells of a large sheet hold a short number or word. 0 is the empty text.
// With the low two bits 01 the word holds up to 7 bytes: the length in bits
// 2 to 4, the bytes from bit 8 on. With 11 it holds up to 14 characters of
// "0123456789.-,$%" (numbers as stored and as shown): the length in bits 2
// to 5, a 4-bit code for each from bit 6 on. With 00 it is the address of a
// LongText, which every formula's value is.
constexpr std::uint64_t kTagMask = 3;
constexpr std::uint64_t kShortBytes = 1;
constexpr std::uint64_t kShortDigits = 3;
constexpr size_t kMostBytes = 7;
constexpr size_t kMostDigits = 14;
constexpr std::string_view kDigitCodes = "0123456789.-,$%";

// The 4-bit code of a character of kDigitCodes, -1 for any other.
constexpr std::array<std::int8_t, 256> kDigitCodeOf = [] {
    std::array<std::int8_t, 256> codes {};
    codes.fill(-1);
    for (size_t i = 0; i < kDigitCodes.size(); ++i)
        codes[std::uint8_t(kDigitCodes[i])] = std::int8_t(i);
    return codes;
}();

int digitCode(char c)
{
    return kDigitCodeOf[std::uint8_t(c)];
}

// Room for a text kept in a word.
using ShortText = char[16];

// Room for a number shown without rounding: a sign, at most 15 significant
// digits (or a lone 0) and 8 decimals, and the separator.
constexpr size_t kPlainDisplaySize = 32;

// A formula's last result: the reading formulas take and the text shown.
struct FormulaResult
{
    Cell::Reading reading;
    std::uint64_t display = 0; // a text word
};

// A text too long for a word, or a formula (with its last result between
// the header and the text), in one allocation.
struct LongText
{
    std::uint32_t size = 0;
    bool formula = false;
    bool pooled = false; // from the sheet objects' pool, else from the heap

    size_t headSize() const { return sizeof(LongText) + (formula ? sizeof(FormulaResult) : 0); }
    FormulaResult* result() { return formula ? reinterpret_cast<FormulaResult*>(this + 1) : nullptr; }
    std::string_view text() const { return {reinterpret_cast<const char*>(this) + headSize(), size}; }
};
static_assert(sizeof(LongText) % alignof(FormulaResult) == 0);

// The formulas of a sheet read from its file are made on several threads at
// once: taken from the pool, whose blocks each thread fills alone, they cost
// no heap growth (on the formula chain benchmark, 100,000 rows, the heap's
// growth on the reading threads took more time than the rest of the
// reading). A pooled text's room comes back only with its whole block, so
// formulas entered later, results and plain texts stay on the heap.
constexpr size_t kPooledFormula = SmallObjectPool::kLargestObject;

LongText* makeLongText(std::string_view text, bool formula, bool pool = false)
{
    if (text.size() > UINT32_MAX)
        throw std::bad_alloc();
    LongText head;
    head.size = std::uint32_t(text.size());
    head.formula = formula;
    // A multiple of 8 is aligned for the result's double.
    const size_t size = (head.headSize() + text.size() + 7) & ~size_t(7);
    head.pooled = pool && formula && size <= kPooledFormula;
    void* memory = head.pooled ? SmallObjectPool::allocate(size) : ::operator new(size);
    auto* made = new (memory) LongText(head);
    if (formula)
        new (made->result()) FormulaResult;
    std::copy(text.begin(), text.end(), static_cast<char*>(memory) + head.headSize());
    return made;
}

LongText* longTextOf(std::uint64_t word)
{
    return word && (word & kTagMask) == 0 ? reinterpret_cast<LongText*>(word) : nullptr;
}

FormulaResult* formulaResultOf(std::uint64_t word)
{
    LongText* text = longTextOf(word);
    return text ? text->result() : nullptr;
}

void releaseWord(std::uint64_t word) noexcept
{
    LongText* text = longTextOf(word);
    if (!text)
        return;
    if (FormulaResult* result = text->result()) {
        releaseWord(result->display);
        result->~FormulaResult();
    }
    const bool pooled = text->pooled;
    text->~LongText();
    if (pooled)
        SmallObjectPool::deallocate(text);
    else
        ::operator delete(text);
}

// The word for a text; a long one is copied out of line.
std::uint64_t textWord(std::string_view text)
{
    if (text.empty())
        return 0;
    if (text.size() <= kMostBytes) {
        std::uint64_t word = kShortBytes | std::uint64_t(text.size()) << 2;
        for (size_t i = 0; i < text.size(); ++i)
            word |= std::uint64_t(std::uint8_t(text[i])) << (8 * (i + 1));
        return word;
    }
    if (text.size() <= kMostDigits) {
        std::uint64_t word = kShortDigits | std::uint64_t(text.size()) << 2;
        size_t i = 0;
        for (int code; i < text.size() && (code = digitCode(text[i])) >= 0; ++i)
            word |= std::uint64_t(code) << (6 + 4 * i);
        if (i == text.size())
            return word;
    }
    return reinterpret_cast<std::uint64_t>(makeLongText(text, false));
}

// The text of a word: a short one decoded into `buffer`, a long one where it
// lies (valid while the word is).
std::string_view wordText(std::uint64_t word, ShortText& buffer)
{
    switch (word & kTagMask) {
    case kShortBytes: {
        const size_t size = (word >> 2) & 7;
        for (size_t i = 0; i < size; ++i)
            buffer[i] = char(word >> (8 * (i + 1)));
        return {buffer, size};
    }
    case kShortDigits: {
        const size_t size = (word >> 2) & 15;
        for (size_t i = 0; i < size; ++i)
            buffer[i] = kDigitCodes[(word >> (6 + 4 * i)) & 15];
        return {buffer, size};
    }
    default:
        return word ? longTextOf(word)->text() : std::string_view();
    }
}

// `position`, or the start of the character it falls within.
size_t characterStart(std::string_view text, size_t position)
{
    while (
        position > 0 && position < text.size() && (static_cast<unsigned char>(text[position]) & 0xC0) == 0x80)
        --position;
    return position;
}

QString wordQString(std::uint64_t word)
{
    ShortText buffer;
    const std::string_view text = wordText(word, buffer);
    // A word of digits holds ASCII only.
    if ((word & kTagMask) == kShortDigits)
        return QString::fromLatin1(text.data(), qsizetype(text.size()));
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString displayOf(std::uint64_t value)
{
    const FormulaResult* result = formulaResultOf(value);
    return result ? wordQString(result->display) : QStringLiteral("");
}

// Cells share a small set of locks instead of carrying one each: a sheet has
// millions of cells, and values are stored and read in a few steps. Each lock
// has a cache line of its own. What a cell does under its lock is a few
// copies, so a waiter spins (yielding after a while) instead of sleeping;
// the lock is plain std::atomic, with nothing of one processor's. Measured
// on the formula chain benchmark (20,000 rows under callgrind), std::mutex
// here ran 4.5% more instructions than this lock, its calls not inlined.
class alignas(64) CellLock
{
public:
    void lock()
    {
        while (m_locked.exchange(true, std::memory_order_acquire)) {
            for (int spins = 0; m_locked.load(std::memory_order_relaxed); ++spins) {
                if (spins >= 64)
                    std::this_thread::yield();
            }
        }
    }
    void unlock() { m_locked.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_locked {false};
};

CellLock& lockFor(const Cell* cell)
{
    static std::array<CellLock, 64> locks;
    return locks[(reinterpret_cast<std::uintptr_t>(cell) >> 6) % locks.size()];
}

std::mutex s_evaluatorMutex;
std::shared_ptr<FormulaEvaluator> s_evaluator = Formula::cellEvaluator();
// The engine cells use, read without the lock on every formula computed,
// under a CellLifetime guard: an engine replaced is retired there, and freed
// once no cell on another thread may still be in it.
std::atomic<FormulaEvaluator*> s_activeEvaluator {s_evaluator.get()};

// Reads entries: "." separator, no grouping.
const NumberFormatter& entryFormatter()
{
    static const NumberFormatter formatter(QStringLiteral("."), 0, 8);
    return formatter;
}

// Prints the fractions formulas read back from percentages.
const NumberFormatter& plainFormatter()
{
    static const NumberFormatter formatter(QStringLiteral("."), 0, 12);
    return formatter;
}

// Display formatters: the region's separator ("." or ",") and exactly
// `decimals` digits.
const NumberFormatter& displayFormatter(char separator, int decimals)
{
    using Table = std::array<std::array<std::unique_ptr<NumberFormatter>, 9>, 2>;
    static const Table formatters = [] {
        Table table;
        for (size_t d = 0; d < 9; ++d) {
            table[0][d] = std::make_unique<NumberFormatter>(QStringLiteral("."), int(d), int(d));
            table[1][d] = std::make_unique<NumberFormatter>(QStringLiteral(","), int(d), int(d));
        }
        return table;
    }();
    return *formatters[separator == ',' ? 1 : 0][size_t(std::clamp(decimals, 0, 8))];
}

// "-"?, digits, and "." with digits: the form numbers are stored in and
// formulas answer, which needs no further reading.
bool isCanonicalDecimal(std::string_view text)
{
    size_t i = !text.empty() && text.front() == '-' ? 1 : 0;
    const size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    if (i == digits)
        return false;
    if (i == text.size())
        return true;
    if (text[i] != '.' || ++i == text.size())
        return false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    return i == text.size();
}

// The longest entry read as a number stored as it is.
constexpr size_t kLongestStoredNumber = 64;

// An entry that is a number as numbers are stored but for zeros closing its
// fraction ("734.50"), as files written by the sheet and by most programs
// hold them: the length of it that is stored, without those zeros (and a
// point they leave last). None for anything else, such as leading zeros or
// a sign other than "-", which goes the general way.
std::optional<size_t> storedNumberLength(std::string_view text)
{
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const size_t size = text.size();
    if (size > kLongestStoredNumber)
        return std::nullopt;
    const size_t integer = size > 0 && text.front() == '-' ? 1 : 0;
    size_t i = integer;
    while (i < size && digit(text[i]))
        ++i;
    if (i == integer || (i - integer > 1 && text[integer] == '0'))
        return std::nullopt;
    if (i == size)
        return size;
    const size_t point = i;
    if (text[point] != '.' || ++i == size)
        return std::nullopt;
    while (i < size && digit(text[i]))
        ++i;
    if (i != size)
        return std::nullopt;
    size_t end = size;
    while (text[end - 1] == '0')
        --end;
    if (end == point + 1)
        return point;
    return end;
}

// One comma and no point: a decimal comma. Otherwise commas group thousands.
std::string applyCommaRule(std::string text)
{
    const auto commas = std::count(text.begin(), text.end(), ',');
    if (commas == 0)
        return text;
    if (commas == 1 && text.find('.') == std::string::npos) {
        std::replace(text.begin(), text.end(), ',', '.');
        return text;
    }
    text.erase(std::remove(text.begin(), text.end(), ','), text.end());
    return text;
}

// The entry read as a number and printed back (times 10^powerOfTen) with
// every digit it has, without zeros before it or closing its fraction; none
// for the forms that hold no number, such as "(12)" or "-.".
std::optional<std::string> convertNumber(const std::string& text, int powerOfTen = 0)
{
    const std::optional<std::string> decimal = entryFormatter().decimal(std::string_view(text));
    if (!decimal)
        return std::nullopt;
    const std::string_view number(*decimal);
    const bool negative = !number.empty() && number.front() == '-';
    const std::string_view unsignedNumber = number.substr(negative ? 1 : 0);
    const size_t point = std::min(unsignedNumber.find('.'), unsignedNumber.size());
    // The digits, with the place of the point among them moved by powerOfTen.
    std::string digits(unsignedNumber.substr(0, point));
    if (point < unsignedNumber.size())
        digits += unsignedNumber.substr(point + 1);
    long long integerDigits = static_cast<long long>(point) + powerOfTen;
    if (integerDigits <= 0) {
        digits.insert(0, size_t(1 - integerDigits), '0');
        integerDigits = 1;
    } else if (size_t(integerDigits) > digits.size()) {
        digits.append(size_t(integerDigits) - digits.size(), '0');
    }
    std::string_view integer = std::string_view(digits).substr(0, size_t(integerDigits));
    std::string_view fraction = std::string_view(digits).substr(size_t(integerDigits));
    while (integer.size() > 1 && integer.front() == '0')
        integer.remove_prefix(1);
    while (!fraction.empty() && fraction.back() == '0')
        fraction.remove_suffix(1);
    std::string printed = negative ? "-" : "";
    printed += integer;
    if (!fraction.empty()) {
        printed += '.';
        printed += fraction;
    }
    return printed;
}

// A number shown as all zeros shows no sign: never "-0.00".
void dropSignOfZero(std::string& display)
{
    const size_t minus = display.find('-');
    if (minus != std::string::npos && display.find_first_of("123456789") == std::string::npos)
        display.erase(minus, 1);
}

bool mayBeNumeric(std::string_view text)
{
    // Every numeric form begins with a sign, a digit, a point, "(" or "$".
    const char first = text.empty() ? 0 : text.front();
    return first == '-' || first == '.' || first == '(' || first == '$' || (first >= '0' && first <= '9');
}

std::string removed(std::string_view text, char c)
{
    std::string result(text);
    result.erase(std::remove(result.begin(), result.end(), c), result.end());
    return result;
}

int clampedSum(int a, int b)
{
    return int(std::clamp<long long>(static_cast<long long>(a) + b, INT_MIN, INT_MAX));
}

} // namespace

Cell::Cell() = default;

void* Cell::operator new(size_t size)
{
    return SmallObjectPool::allocate(size);
}

void Cell::operator delete(void* cell) noexcept
{
    SmallObjectPool::deallocate(cell);
}

Cell::~Cell()
{
    releaseWord(m_value);
}

void Cell::reset()
{
    std::uint64_t previous = 0;
    {
        std::lock_guard lock(lockFor(this));
        previous = m_value;
        m_value = 0;
        m_flags.store(Stale);
    }
    cellsChanged();
    releaseWord(previous);
    m_colours = 0;
    m_decimals = 2;
    m_format = Text;
}

QString Cell::value() const
{
    std::lock_guard lock(lockFor(this));
    return wordQString(m_value);
}

std::string Cell::valueUtf8() const
{
    ShortText buffer;
    std::lock_guard lock(lockFor(this));
    return std::string(wordText(m_value, buffer));
}

void Cell::valueInto(QString& text) const
{
    ShortText buffer;
    std::lock_guard lock(lockFor(this));
    const std::string_view value = wordText(m_value, buffer);
    const bool ascii = std::all_of(value.begin(), value.end(), [](char c) { return c >= 0; });
    if (!ascii) {
        text = QString::fromUtf8(value.data(), qsizetype(value.size()));
        return;
    }
    text.resize(qsizetype(value.size()));
    QChar* out = text.data();
    for (char c : value)
        *out++ = QLatin1Char(c);
}

void Cell::valueInto(std::string& text) const
{
    ShortText buffer;
    std::lock_guard lock(lockFor(this));
    text.assign(wordText(m_value, buffer));
}

size_t Cell::valueSize() const
{
    ShortText buffer;
    std::lock_guard lock(lockFor(this));
    return wordText(m_value, buffer).size();
}

Cell::Piece Cell::valuePiece(size_t from, size_t to) const
{
    ShortText buffer;
    std::lock_guard lock(lockFor(this));
    return pieceOf(wordText(m_value, buffer), from, to);
}

Cell::Piece Cell::pieceOf(std::string_view text, size_t from, size_t to)
{
    Piece piece;
    piece.from = characterStart(text, std::min(from, text.size()));
    piece.to = std::max(piece.from, characterStart(text, std::min(to, text.size())));
    piece.text = QString::fromUtf8(text.data() + piece.from, qsizetype(piece.to - piece.from));
    return piece;
}

bool Cell::isEmpty() const
{
    std::lock_guard lock(lockFor(this));
    return m_value == 0;
}

bool Cell::isFormula() const
{
    return flag(Formula);
}

void Cell::showsNumber()
{
    // Stored only when it changes: every number shown passes here.
    if (m_format.load(std::memory_order_relaxed) != Number)
        m_format.store(Number, std::memory_order_relaxed);
}

void Cell::setFlag(Flag f, bool on)
{
    if (on)
        m_flags.fetch_or(f);
    else
        m_flags.fetch_and(std::uint8_t(~f));
}

void Cell::setValue(const QString& text)
{
    setValueUtf8(text.toStdString());
}

namespace {

// Reads an entry by the entry rules and hands `store` the value to keep
// and its format, given the cell's format now. A number as numbers are
// stored, read from a file, is kept as it is written there, every digit and
// closing zero: a sheet saved again writes it back unchanged.
template <typename Store>
void readEntry(std::string_view text, int format, Cell::Origin origin, Store&& store)
{
    // Only an entry read as a number is rewritten; any other text, however
    // long, is copied once, into the cell.
    if (!text.empty() && text.front() == '=') {
        store(text, Cell::Text);
        return;
    }
    const int number = format == Cell::Text ? int(Cell::Number) : format;
    if (origin == Cell::Origin::File && text.size() <= kLongestStoredNumber && isCanonicalDecimal(text)) {
        store(text, number);
        return;
    }
    if (const std::optional<size_t> stored = storedNumberLength(text)) {
        store(text.substr(0, *stored), number);
        return;
    }
    if (mayBeNumeric(text)) {
        if (EntryPatterns::isNumber(text)) {
            if (auto stored = convertNumber(applyCommaRule(std::string(text)))) {
                store(*stored, number);
                return;
            }
        } else if (EntryPatterns::isCurrency(text)) {
            if (auto stored = convertNumber(applyCommaRule(removed(text, '$')))) {
                store(*stored, Cell::Currency);
                return;
            }
        } else if (EntryPatterns::isPercent(text)) {
            if (auto stored
                = convertNumber(applyCommaRule(std::string(text.substr(0, text.size() - 1))), -2)) {
                store(*stored, Cell::Percent);
                return;
            }
        }
    }
    // Words, formulas, dates, and the numeric forms that hold no number.
    store(text, Cell::Text);
}

} // namespace

Cell::Cell(std::string_view value, Origin origin)
{
    // No other thread sees the cell yet: its fields are set without the lock.
    readEntry(value, Text, origin, [&](std::string_view stored, int format) {
        const bool formula = !stored.empty() && stored.front() == '=';
        m_value = formula
            ? reinterpret_cast<std::uint64_t>(makeLongText(stored, true, origin == Origin::File))
            : textWord(stored);
        m_flags.store(formula ? Formula | Stale : Stale, std::memory_order_relaxed);
        m_format.store(std::int8_t(format), std::memory_order_relaxed);
    });
}

void Cell::setValueUtf8(std::string_view text, Origin origin)
{
    readEntry(
        text, format(), origin, [&](std::string_view stored, int format) { store(stored, format, origin); });
}

void Cell::store(std::string_view value, int format, Origin origin)
{
    const bool formula = !value.empty() && value.front() == '=';
    // A formula's result gets its room as the formula is stored, on
    // whichever thread reads the sheet, rather than while formulas are
    // computed.
    const std::uint64_t word = formula
        ? reinterpret_cast<std::uint64_t>(makeLongText(value, true, origin == Origin::File))
        : textWord(value);
    std::uint64_t previous = 0;
    {
        std::lock_guard lock(lockFor(this));
        // A formula stored again keeps its last result: one reaching its own
        // cell reads it.
        FormulaResult* kept = formulaResultOf(m_value);
        if (FormulaResult* result = formulaResultOf(word); result && kept) {
            result->reading = kept->reading;
            result->display = std::exchange(kept->display, 0);
        }
        previous = m_value;
        m_value = word;
        setFlag(Formula, formula);
        setFlag(Stale, true);
    }
    cellsChanged();
    releaseWord(previous);
    m_format = std::int8_t(format);
}

QString Cell::displayValue(Spreadsheet* sheet)
{
    ShortText buffer;
    std::string copy;
    std::string_view text;
    {
        std::lock_guard lock(lockFor(this));
        if (!m_value)
            return QStringLiteral("");
        if (!flag(Formula)) {
            text = wordText(m_value, buffer);
            if (text.data() != buffer)
                text = copy.assign(text);
        } else {
            if (!flag(Stale))
                return displayOf(m_value);
            // Cleared before computing: a formula that reaches its own cell
            // reads the previous result instead of computing again.
            setFlag(Stale, false);
        }
    }
    if (!text.empty())
        return processDisplay(text);
    {
        const CellLifetime::Guard guard;
        if (FormulaEvaluator* evaluator = s_activeEvaluator.load())
            evaluator->computeCellFormula(*this, sheet);
        else
            setFormulaResult(QStringLiteral("INVALID"));
    }
    std::lock_guard lock(lockFor(this));
    return displayOf(m_value);
}

QString Cell::displayBeginning(qsizetype count, Spreadsheet* sheet)
{
    {
        ShortText buffer;
        std::lock_guard lock(lockFor(this));
        const std::string_view value = wordText(m_value, buffer);
        // A UTF-16 unit takes at most 3 bytes of UTF-8.
        const size_t enough = size_t(std::max<qsizetype>(count, 0)) * 3 + 3;
        // A text shows as it is; numbers (and formulas) are worked out whole.
        const bool text = !flag(Formula) && !isCanonicalDecimal(value)
            && (!mayBeNumeric(value) || !EntryPatterns::isNumber(value));
        if (text && value.size() > enough) {
            const size_t end = characterStart(value, enough);
            return QString::fromUtf8(value.data(), qsizetype(end));
        }
    }
    return displayValue(sheet);
}

void Cell::setFormulaResult(const QString& raw)
{
    const std::string text = raw.toStdString();
    if (isCanonicalDecimal(text)) {
        setFormulaNumber(text);
        return;
    }
    Reading reading;
    // The engine's failure texts fail what reads them; a quoted text is one.
    const bool failed = raw == FormulaProgram::invalidText || raw == QLatin1String("FORMULA");
    reading.kind = failed ? Reading::Kind::Error : Reading::Kind::Text;
    storeFormulaResult(processDisplayValue(raw).toStdString(), reading);
}

void Cell::setFormulaNumber(std::string_view canonical)
{
    setFormulaNumber(canonical, FormulaProgram::numberReading(canonical).real);
}

void Cell::setFormulaNumber(std::string_view canonical, double held)
{
    std::string display;
    numberDisplay(canonical, display);
    storeFormulaResult(display, heldReading(held));
}

Cell::Reading Cell::heldReading(double value) const
{
    // Formulas read the number itself, never its rounded display. Whole
    // numbers shown without decimals read as integers, as they are written.
    Reading reading;
    reading.kind = Reading::Kind::Number;
    reading.real = value;
    reading.isInteger = decimals() == 0 && value == std::trunc(value) && std::abs(value) <= double(INT32_MAX);
    reading.integer = reading.isInteger ? std::int32_t(value) : 0;
    return reading;
}

bool Cell::setFormulaWholeNumber(std::int64_t value, char separator)
{
    // What setFormulaNumber() makes of a whole number shown as a plain
    // number: its digits, a separator and zeros as many as the decimals.
    const auto places = size_t(decimals());
    char text[32];
    char* end = std::to_chars(text, text + sizeof(text), value).ptr;
    const size_t digits = size_t(end - text) - (value < 0 ? 1 : 0);
    if (format() == Percent || format() == Currency || (value != 0 && digits + places > 15))
        return false;
    if (places > 0) {
        *end++ = separator;
        std::fill_n(end, places, '0');
        end += places;
    }
    m_format = Number;
    storeFormulaResult(std::string_view(text, size_t(end - text)), heldReading(double(value)));
    return true;
}

void Cell::storeFormulaResult(std::string_view display, const Reading& reading)
{
    const std::uint64_t word = textWord(display);
    std::uint64_t previous = word;
    {
        std::lock_guard lock(lockFor(this));
        if (FormulaResult* result = flag(Formula) ? formulaResultOf(m_value) : nullptr) {
            previous = std::exchange(result->display, word);
            result->reading = reading;
        }
    }
    releaseWord(previous);
}

QString Cell::cachedDisplayValue() const
{
    std::lock_guard lock(lockFor(this));
    return displayOf(m_value);
}

QString Cell::processDisplayValue(const QString& raw)
{
    return processDisplay(raw.toStdString());
}

QString Cell::processDisplay(std::string_view raw)
{
    // Most values shown are numbers as stored, which need no rounding.
    const int shownFormat = format();
    if (shownFormat != Percent && shownFormat != Currency && isCanonicalDecimal(raw)) {
        char shown[kPlainDisplaySize];
        const size_t size = plainDisplay(raw, NumberFormatter::regionDecimalSeparatorChar(), shown);
        if (size) {
            showsNumber();
            return QString::fromLatin1(shown, qsizetype(size));
        }
    }
    std::string display;
    if (!numberDisplay(raw, display))
        return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
    return QString::fromLatin1(display.data(), qsizetype(display.size()));
}

bool Cell::numberDisplay(std::string_view raw, std::string& display)
{
    std::string canonicalText;
    std::string_view canonical = raw;
    if (!isCanonicalDecimal(raw)) {
        if (!mayBeNumeric(raw) || !EntryPatterns::isNumber(raw))
            return false;
        std::string text(raw);
        std::replace(text.begin(), text.end(), ',', '.');
        std::optional<std::string> decimal = entryFormatter().decimal(std::string_view(text));
        if (!decimal)
            return false;
        canonicalText = std::move(*decimal);
        canonical = canonicalText;
    }
    const char separator = NumberFormatter::regionDecimalSeparatorChar();
    if (format() != Percent && format() != Currency) {
        char shown[kPlainDisplaySize];
        if (const size_t size = plainDisplay(canonical, separator, shown)) {
            showsNumber();
            display.assign(shown, size);
            return true;
        }
    }
    const NumberFormatter& formatter = displayFormatter(separator, decimals());
    switch (format()) {
    case Percent: {
        display = formatter.stringFromDecimal(canonical, 2);
        dropSignOfZero(display);
        display += '%';
        return true;
    }
    case Currency:
        display = formatter.stringFromDecimal(canonical);
        dropSignOfZero(display);
        display.insert(display.begin(), '$');
        return true;
    default:
        showsNumber();
        display = formatter.stringFromDecimal(canonical);
        dropSignOfZero(display);
        return true;
    }
}

size_t Cell::plainDisplay(std::string_view canonical, char separator, char* display)
{
    // A canonical number whose digits past the shown decimals are zeros, as
    // most results of formulas are ("20009.000000" shown with 2): its
    // display without the general decimal arithmetic, what the display
    // formatter prints.
    const bool negative = canonical.front() == '-';
    const std::string_view digits = canonical.substr(negative ? 1 : 0);
    const size_t point = std::min(digits.find('.'), digits.size());
    const std::string_view integer = digits.substr(0, point);
    const std::string_view fraction = digits.substr(std::min(point + 1, digits.size()));
    const auto places = size_t(decimals());
    if (integer.size() > 1 && integer.front() == '0')
        return 0;
    if (fraction.size() > places && fraction.find_first_not_of('0', places) != std::string_view::npos)
        return 0; // to be rounded
    if (2 + integer.size() + 1 + places > kPlainDisplaySize)
        return 0;
    // Longer numbers are left to the formatter.
    std::uint64_t mantissa = 0;
    int significant = 0;
    auto take = [&](char digit) {
        mantissa = mantissa * 10 + std::uint64_t(digit - '0');
        if (mantissa != 0)
            ++significant;
    };
    for (char digit : integer)
        take(digit);
    for (size_t i = 0; i < places; ++i)
        take(i < fraction.size() ? fraction[i] : '0');
    if (significant > 15)
        return 0;
    char* out = display;
    if (negative && mantissa != 0)
        *out++ = '-';
    out = std::copy(integer.begin(), integer.end(), out);
    if (places > 0) {
        *out++ = separator;
        const size_t given = std::min(places, fraction.size());
        out = std::copy_n(fraction.begin(), given, out);
        out = std::fill_n(out, places - given, '0');
    }
    return size_t(out - display);
}

Cell::Reading Cell::formulaReading(Spreadsheet* sheet)
{
    {
        ShortText buffer;
        std::lock_guard lock(lockFor(this));
        Reading reading;
        if (!m_value)
            return reading;
        if (!flag(Formula)) {
            // Stored numbers are canonical; anything else goes the way of text.
            const std::string_view value = wordText(m_value, buffer);
            reading.kind = Reading::Kind::Text;
            if (!isCanonicalDecimal(value))
                return reading;
            // A number reads as typed, whatever its display rounds it to.
            if (format() == Text)
                m_format = Number;
            return heldReading(FormulaProgram::numberReading(value).real);
        }
        if (const FormulaResult* result = formulaResultOf(m_value); result && !flag(Stale))
            return result->reading;
    }
    displayValue(sheet);
    std::lock_guard lock(lockFor(this));
    if (const FormulaResult* result = formulaResultOf(m_value))
        return result->reading;
    Reading reading;
    reading.kind = Reading::Kind::Text;
    return reading;
}

std::optional<QString> Cell::numericDisplayValue(Spreadsheet* sheet)
{
    QString display = displayValue(sheet);
    switch (format()) {
    case Percent: {
        display.remove(u'%');
        display.replace(u',', u'.');
        const std::optional<QString> decimal = entryFormatter().decimal(display);
        if (!decimal)
            return std::nullopt;
        return plainFormatter().stringFromDecimal(*decimal, -2);
    }
    case Currency:
        return display.remove(u'$');
    default:
        return display;
    }
}

void Cell::setNeedsUpdate()
{
    setFlag(Stale, true);
    cellsChanged();
}

bool Cell::needsUpdate() const
{
    return flag(Stale);
}

bool Cell::takeNeedsUpdate()
{
    return m_flags.fetch_and(std::uint8_t(~Stale)) & Stale;
}

std::unique_ptr<Cell> Cell::copy() const
{
    auto cell = std::make_unique<Cell>();
    cell->setValueUtf8(valueUtf8());
    cell->setBoldFont(isBoldFont());
    cell->setItalicFont(isItalicFont());
    cell->setForeground(foreground());
    cell->setBackground(background());
    return cell;
}

void Cell::shiftCellReferencesByX(int dx, int dy)
{
    if (!isFormula())
        return;
    const QString formula = value();
    QString shifted;
    qsizetype done = 0;
    for (const ReferenceScanner::Reference& reference : ReferenceScanner::scan(formula)) {
        Pair pair = reference.pair;
        if (!pair.isXAbsolute())
            pair.setX(clampedSum(pair.x(), dx));
        if (!pair.isYAbsolute())
            pair.setY(clampedSum(pair.y(), dy));
        shifted += QStringView(formula).mid(done, reference.start - done);
        shifted += pair.referenceValue();
        done = reference.start + reference.length;
    }
    shifted += QStringView(formula).mid(done);
    setValue(shifted);
}

void Cell::setColour(int shift, int code)
{
    const auto mask = std::uint8_t(15 << shift);
    const auto bits = std::uint8_t(std::clamp(code, 0, 7) << shift);
    std::uint8_t colours = m_colours.load(std::memory_order_relaxed);
    while (!m_colours.compare_exchange_weak(colours, std::uint8_t((colours & ~mask) | bits)))
        ;
}

void Cell::setForeground(int code)
{
    setColour(0, code);
}

void Cell::setBackground(int code)
{
    setColour(4, code);
}

void Cell::setDecimals(int decimals)
{
    m_decimals = std::int8_t(std::clamp(decimals, 0, 8));
}

void Cell::setFormat(int format)
{
    m_format = std::int8_t(std::clamp(format, 0, 3));
}

void Cell::setFormulaEvaluator(std::shared_ptr<FormulaEvaluator> evaluator)
{
    std::shared_ptr<FormulaEvaluator> previous;
    {
        std::lock_guard lock(s_evaluatorMutex);
        previous = std::exchange(s_evaluator, std::move(evaluator));
        s_activeEvaluator.store(s_evaluator.get());
    }
    // After the store: a guard begun later finds the new engine.
    CellLifetime::retire(std::shared_ptr<const void>(std::move(previous)));
}

std::shared_ptr<FormulaEvaluator> Cell::formulaEvaluator()
{
    std::lock_guard lock(s_evaluatorMutex);
    return s_evaluator;
}

// Millions of cells make up a large sheet: each stays within 12 bytes.
static_assert(sizeof(Cell) <= 12);
