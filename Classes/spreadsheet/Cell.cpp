#include "Cell.h"

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <mutex>

#include "foundation/NumberFormatter.h"
#include "spreadsheet/EntryPatterns.h"
#include "spreadsheet/Formula.h"
#include "spreadsheet/FormulaEvaluator.h"
#include "spreadsheet/ReferenceScanner.h"

using platform::NumberFormatter;

namespace {

// Cells share a small set of locks instead of carrying one each: a sheet has
// millions of cells, and values are stored and read in a few steps.
std::mutex& lockFor(const Cell* cell)
{
    static std::array<std::mutex, 64> locks;
    return locks[(reinterpret_cast<std::uintptr_t>(cell) >> 6) % locks.size()];
}

std::mutex s_evaluatorMutex;
std::shared_ptr<FormulaEvaluator> s_evaluator = Formula::cellEvaluator();

// Reads entries and prints them back: "." separator, no grouping, at most 8
// fraction digits.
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

// Display formatters: the region's separator and exactly `decimals` digits.
const NumberFormatter& displayFormatter(int decimals)
{
    static std::mutex mutex;
    static std::map<QString, std::array<std::unique_ptr<NumberFormatter>, 9>> formatters;
    const QString separator = NumberFormatter::regionDecimalSeparator();
    decimals = std::clamp(decimals, 0, 8);
    std::lock_guard lock(mutex);
    auto& slot = formatters[separator][size_t(decimals)];
    if (!slot)
        slot = std::make_unique<NumberFormatter>(separator, decimals, decimals);
    return *slot;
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

// The entry read as a number and printed back (times 10^powerOfTen); none
// for the forms that hold no number, such as "(12)" or "-.".
std::optional<std::string> convertNumber(const std::string& text, int powerOfTen = 0)
{
    const std::optional<std::string> decimal = entryFormatter().decimal(std::string_view(text));
    if (!decimal)
        return std::nullopt;
    return entryFormatter().stringFromDecimal(std::string_view(*decimal), powerOfTen);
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

Cell::~Cell() = default;

void Cell::reset()
{
    {
        std::lock_guard lock(lockFor(this));
        m_value.clear();
        m_formulaDisplay.reset();
        m_flags.store(Stale);
    }
    m_foreground = 0;
    m_background = 0;
    m_decimals = 2;
    m_format = Text;
}

QString Cell::value() const
{
    std::lock_guard lock(lockFor(this));
    return QString::fromStdString(m_value);
}

std::string Cell::valueUtf8() const
{
    std::lock_guard lock(lockFor(this));
    return m_value;
}

bool Cell::isEmpty() const
{
    std::lock_guard lock(lockFor(this));
    return m_value.empty();
}

bool Cell::isFormula() const
{
    return flag(Formula);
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

void Cell::setValueUtf8(std::string text)
{
    if (mayBeNumeric(text)) {
        if (EntryPatterns::isNumber(text)) {
            if (auto number = convertNumber(applyCommaRule(text))) {
                store(std::move(*number), format() == Text ? int(Number) : format());
                return;
            }
        } else if (EntryPatterns::isCurrency(text)) {
            if (auto number = convertNumber(applyCommaRule(removed(text, '$')))) {
                store(std::move(*number), Currency);
                return;
            }
        } else if (EntryPatterns::isPercent(text)) {
            if (auto number = convertNumber(applyCommaRule(text.substr(0, text.size() - 1)), -2)) {
                store(std::move(*number), Percent);
                return;
            }
        }
    }
    // Words, formulas, dates, and the numeric forms that hold no number.
    store(std::move(text), Text);
}

void Cell::store(std::string value, int format)
{
    const bool formula = !value.empty() && value.front() == '=';
    {
        std::lock_guard lock(lockFor(this));
        m_value = std::move(value);
        if (!formula)
            m_formulaDisplay.reset();
        setFlag(Formula, formula);
        setFlag(Stale, true);
    }
    m_format = std::int8_t(format);
}

QString Cell::displayValue()
{
    std::string text;
    bool compute = false;
    {
        std::lock_guard lock(lockFor(this));
        if (m_value.empty())
            return QStringLiteral("");
        if (flag(Formula)) {
            // Cleared before computing: a formula that reaches its own cell
            // reads the previous result instead of computing again.
            if (!flag(Stale))
                return m_formulaDisplay ? *m_formulaDisplay : QStringLiteral("");
            setFlag(Stale, false);
            compute = true;
        }
        text = m_value;
    }
    if (!compute)
        return processDisplay(text);
    const std::shared_ptr<FormulaEvaluator> evaluator = formulaEvaluator();
    const QString formula = QString::fromUtf8(text.data() + 1, qsizetype(text.size() - 1));
    const QString raw = evaluator ? evaluator->processFormula(formula, *this) : QStringLiteral("INVALID");
    const QString display = processDisplayValue(raw);
    std::lock_guard lock(lockFor(this));
    if (flag(Formula))
        m_formulaDisplay = std::make_unique<QString>(display);
    return display;
}

QString Cell::cachedDisplayValue() const
{
    std::lock_guard lock(lockFor(this));
    return m_formulaDisplay ? *m_formulaDisplay : QStringLiteral("");
}

QString Cell::processDisplayValue(const QString& raw)
{
    return processDisplay(raw.toStdString());
}

QString Cell::processDisplay(const std::string& raw)
{
    if (!mayBeNumeric(raw) || !EntryPatterns::isNumber(raw))
        return QString::fromStdString(raw);
    std::string text = raw;
    std::replace(text.begin(), text.end(), ',', '.');
    const std::optional<std::string> decimal = entryFormatter().decimal(std::string_view(text));
    if (!decimal)
        return QString::fromStdString(raw);
    const NumberFormatter& formatter = displayFormatter(decimals());
    switch (format()) {
    case Percent:
        return QString::fromStdString(formatter.stringFromDecimal(std::string_view(*decimal), 2)) + u'%';
    case Currency:
        return u'$' + QString::fromStdString(formatter.stringFromDecimal(std::string_view(*decimal)));
    default:
        m_format = Number;
        return QString::fromStdString(formatter.stringFromDecimal(std::string_view(*decimal)));
    }
}

std::optional<QString> Cell::numericDisplayValue()
{
    QString display = displayValue();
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
}

bool Cell::needsUpdate() const
{
    return flag(Stale);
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

void Cell::setForeground(int code)
{
    m_foreground = std::int8_t(std::clamp(code, 0, 7));
}

void Cell::setBackground(int code)
{
    m_background = std::int8_t(std::clamp(code, 0, 7));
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
    std::lock_guard lock(s_evaluatorMutex);
    s_evaluator = std::move(evaluator);
}

std::shared_ptr<FormulaEvaluator> Cell::formulaEvaluator()
{
    std::lock_guard lock(s_evaluatorMutex);
    return s_evaluator;
}
