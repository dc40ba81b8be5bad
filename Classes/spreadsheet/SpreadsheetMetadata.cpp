#include "SpreadsheetMetadata.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <optional>
#include <string>
#include <string_view>

#include <QXmlStreamReader>

#include "core/Configuration.h"
#include "foundation/Log.h"
#include "spreadsheet/Spreadsheet.h"

namespace {

// Cells this far below the sheet's rows are taken for damage: growing to them
// would only fill memory with empty rows.
constexpr int MaximumRowsBeyond = 100000;
constexpr int MaximumColumnWidth = 100000;

// A decimal integer as the attribute starts with it ("12px" is 12); 0 when it
// holds none; saturated at the int range.
int intValue(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    long long value = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        value = std::min<long long>(value * 10 + (text[i].unicode() - u'0'), 1LL << 32);
        ++i;
    }
    if (negative)
        value = -value;
    return int(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

} // namespace

SpreadsheetMetadata::SpreadsheetMetadata(const QUrl& fileUrl, Spreadsheet* spreadsheet)
    : PlatformDocument(fileUrl)
    , m_spreadsheet(spreadsheet)
{
}

SpreadsheetMetadata::~SpreadsheetMetadata() = default;

std::optional<QByteArray> SpreadsheetMetadata::contentsForType(const QString&, platform::Error*)
{
    return m_spreadsheet ? contents(*m_spreadsheet) : QByteArray();
}

bool SpreadsheetMetadata::loadFromContents(const QByteArray& contents, const QString&, platform::Error*)
{
    if (m_spreadsheet)
        load(contents, *m_spreadsheet);
    return true;
}

QByteArray SpreadsheetMetadata::contents(const Spreadsheet& constSheet)
{
    // Reading cells makes the empty ones of the box; that changes nothing visible.
    auto& sheet = const_cast<Spreadsheet&>(constSheet);
    const Pair box = sheet.contentBox();
    QByteArray xml;
    xml.reserve(64 + qsizetype(box.x() + 1) * 40 + qsizetype(box.x() + 1) * (box.y() + 1) * 130);
    auto number = [&xml](int value) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        xml.append(digits, qsizetype(end - digits));
    };
    xml += "<Tabulon><ColumnDefinitions>";
    for (int c = 0; c <= box.x(); ++c) {
        xml += "<ColumnDefinition width=\"";
        number(sheet.columnDefinition(c).width());
        xml += "\" />";
    }
    xml += "</ColumnDefinitions><Cells>";
    const Cell defaults;
    for (int r = 0; r <= box.y(); ++r) {
        for (int c = 0; c <= box.x(); ++c) {
            const Cell* cell = sheet.cellWithinSheet(r, c);
            if (!cell)
                cell = &defaults;
            xml += "<Cell row=\"";
            number(r);
            xml += "\" col=\"";
            number(c);
            xml += cell->isBoldFont() ? "\" isBoldFont=\"true" : "\" isBoldFont=\"false";
            xml += cell->isItalicFont() ? "\" isItalicFont=\"true" : "\" isItalicFont=\"false";
            xml += "\" foreground=\"";
            number(cell->foreground());
            xml += "\" background=\"";
            number(cell->background());
            xml += "\" decimals=\"";
            number(cell->decimals());
            xml += "\" format=\"";
            number(cell->format());
            xml += "\" />";
        }
        xml += '\n';
    }
    xml += "</Cells></Tabulon>";
    return xml;
}

namespace {

// What one Cell element says; decimals only when it is given.
struct CellStyle
{
    int row = 0;
    int column = 0;
    bool bold = false;
    bool italic = false;
    int foreground = 0;
    int background = 0;
    std::optional<int> decimals;
    int format = 0;
};

// Applies what the reader read, with the same checks for either reader.
class Applier
{
public:
    Applier(Spreadsheet& sheet, int rowLimit)
        : m_sheet(sheet)
        , m_maxColumns(Configuration::current().maxColumns())
        , m_rowLimit(rowLimit)
    {
    }

    void startColumns()
    {
        m_columnsListed = true;
        m_columns.clear();
    }

    void addColumn(int width)
    {
        m_columnsListed = true;
        if (m_columns.size() < m_maxColumns)
            m_columns.append(ColumnDefinition(std::clamp(width, 0, MaximumColumnWidth)));
    }

    void applyCell(const CellStyle& style)
    {
        if (style.row < 0 || style.column < 0 || style.row >= m_rowLimit)
            return;
        // Past maxColumns only cells that a long CSV line made exist.
        Cell* cell = style.column < m_maxColumns ? m_sheet.cellAtRow(style.row, style.column)
                                                 : m_sheet.cellWithinSheet(style.row, style.column);
        if (!cell)
            return;
        cell->setBoldFont(style.bold);
        cell->setItalicFont(style.italic);
        cell->setForeground(style.foreground);
        cell->setBackground(style.background);
        cell->setFormat(style.format);
        if (style.decimals)
            cell->setDecimals(*style.decimals);
    }

    void finish()
    {
        if (!m_columnsListed) {
            m_sheet.updateAbsoluteX();
            return;
        }
        // The sheet may be wider than the sidecar knew (its CSV file changed).
        const int width = std::min(m_maxColumns, m_sheet.columnCount());
        while (m_columns.size() < width)
            m_columns.append(ColumnDefinition(Configuration::current().defaultColumnWidth()));
        m_sheet.setColumnDefinitions(m_columns);
    }

private:
    Spreadsheet& m_sheet;
    const int m_maxColumns;
    const int m_rowLimit;
    bool m_columnsListed = false;
    QList<ColumnDefinition> m_columns;
};

// Reads the file exactly as the writer lays it out, which is fast on large
// sheets; false at the first difference, after applying what came before it.
class CanonicalReader
{
public:
    explicit CanonicalReader(const QByteArray& contents)
        : m_text(contents.constData(), size_t(contents.size()))
    {
    }

    bool read(Applier& applier)
    {
        if (!take("<Tabulon><ColumnDefinitions>"))
            return false;
        applier.startColumns();
        while (take("<ColumnDefinition width=\"")) {
            int width = 0;
            if (!integer(width) || !take("\" />"))
                return false;
            applier.addColumn(width);
        }
        if (!take("</ColumnDefinitions><Cells>"))
            return false;
        while (take("<Cell row=\"")) {
            CellStyle style;
            int decimals = 0;
            if (!integer(style.row) || !take("\" col=\"") || !integer(style.column) || !take("\" isBoldFont=\"")
                || !flag(style.bold) || !take("\" isItalicFont=\"") || !flag(style.italic)
                || !take("\" foreground=\"") || !integer(style.foreground) || !take("\" background=\"")
                || !integer(style.background) || !take("\" decimals=\"") || !integer(decimals)
                || !take("\" format=\"") || !integer(style.format) || !take("\" />"))
                return false;
            style.decimals = decimals;
            applier.applyCell(style);
            take("\n");
        }
        return take("</Cells></Tabulon>") && m_position == m_text.size();
    }

private:
    bool take(std::string_view expected)
    {
        if (m_text.compare(m_position, expected.size(), expected) != 0)
            return false;
        m_position += expected.size();
        return true;
    }

    bool integer(int& value)
    {
        const char* begin = m_text.data() + m_position;
        const char* end = m_text.data() + m_text.size();
        if (begin == end || !(*begin == '-' || (*begin >= '0' && *begin <= '9')))
            return false;
        const auto result = std::from_chars(begin, end, value);
        if (result.ec != std::errc())
            return false;
        m_position = size_t(result.ptr - m_text.data());
        return true;
    }

    bool flag(bool& value)
    {
        if (take("true"))
            value = true;
        else if (take("false"))
            value = false;
        else
            return false;
        return true;
    }

    std::string_view m_text;
    size_t m_position = 0;
};

} // namespace

void SpreadsheetMetadata::load(const QByteArray& contents, Spreadsheet& sheet)
{
    const int rowLimit = int(std::min<long long>(INT_MAX,
        std::max(sheet.rowCount(), Configuration::current().defaultRows()) + static_cast<long long>(MaximumRowsBeyond)));
    {
        Applier applier(sheet, rowLimit);
        if (CanonicalReader(contents).read(applier)) {
            applier.finish();
            return;
        }
    }
    // Anything else goes through the XML parser from the start; applying the
    // same elements again changes nothing.
    Applier applier(sheet, rowLimit);
    QXmlStreamReader reader(contents);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = reader.qualifiedName().isEmpty() ? reader.name() : reader.qualifiedName();
        const QXmlStreamAttributes attributes = reader.attributes();
        if (name == u"ColumnDefinitions") {
            applier.startColumns();
        } else if (name == u"ColumnDefinition") {
            applier.addColumn(intValue(attributes.value(QLatin1String("width"))));
        } else if (name == u"Cell") {
            CellStyle style;
            style.row = intValue(attributes.value(QLatin1String("row")));
            style.column = intValue(attributes.value(QLatin1String("col")));
            style.bold = attributes.value(QLatin1String("isBoldFont")) == u"true";
            style.italic = attributes.value(QLatin1String("isItalicFont")) == u"true";
            style.foreground = intValue(attributes.value(QLatin1String("foreground")));
            style.background = intValue(attributes.value(QLatin1String("background")));
            style.format = intValue(attributes.value(QLatin1String("format")));
            if (attributes.hasAttribute(QLatin1String("decimals")))
                style.decimals = intValue(attributes.value(QLatin1String("decimals")));
            applier.applyCell(style);
        }
    }
    if (reader.hasError())
        qCWarning(lcSpreadsheet) << "Sidecar read up to line" << reader.lineNumber() << ":" << reader.errorString();
    applier.finish();
}
