#include "SpreadsheetMetadata.h"

#include <algorithm>
#include <climits>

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

QByteArray flagText(bool on)
{
    return on ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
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
    xml.reserve(64 + (box.x() + 1) * 40 + qsizetype(box.x() + 1) * (box.y() + 1) * 120);
    xml += "<Tabulon><ColumnDefinitions>";
    for (int c = 0; c <= box.x(); ++c)
        xml += "<ColumnDefinition width=\"" + QByteArray::number(sheet.columnDefinition(c).width()) + "\" />";
    xml += "</ColumnDefinitions><Cells>";
    const Cell defaults;
    for (int r = 0; r <= box.y(); ++r) {
        for (int c = 0; c <= box.x(); ++c) {
            const Cell* cell = sheet.cellWithinSheet(r, c);
            if (!cell)
                cell = &defaults;
            xml += "<Cell row=\"" + QByteArray::number(r) + "\" col=\"" + QByteArray::number(c)
                + "\" isBoldFont=\"" + flagText(cell->isBoldFont()) + "\" isItalicFont=\""
                + flagText(cell->isItalicFont()) + "\" foreground=\"" + QByteArray::number(cell->foreground())
                + "\" background=\"" + QByteArray::number(cell->background()) + "\" decimals=\""
                + QByteArray::number(cell->decimals()) + "\" format=\"" + QByteArray::number(cell->format())
                + "\" />";
        }
        xml += '\n';
    }
    xml += "</Cells></Tabulon>";
    return xml;
}

void SpreadsheetMetadata::load(const QByteArray& contents, Spreadsheet& sheet)
{
    const Configuration& configuration = Configuration::current();
    QXmlStreamReader reader(contents);
    reader.setNamespaceProcessing(false);
    bool columnsListed = false;
    QList<ColumnDefinition> columns;
    const int rowLimit = int(std::min<long long>(INT_MAX,
        std::max(sheet.rowCount(), configuration.defaultRows()) + static_cast<long long>(MaximumRowsBeyond)));
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = reader.qualifiedName().isEmpty() ? reader.name() : reader.qualifiedName();
        const QXmlStreamAttributes attributes = reader.attributes();
        if (name == u"ColumnDefinitions") {
            columnsListed = true;
            columns.clear();
        } else if (name == u"ColumnDefinition") {
            columnsListed = true;
            if (columns.size() < configuration.maxColumns())
                columns.append(ColumnDefinition(
                    std::clamp(intValue(attributes.value(QLatin1String("width"))), 0, MaximumColumnWidth)));
        } else if (name == u"Cell") {
            const int row = intValue(attributes.value(QLatin1String("row")));
            const int column = intValue(attributes.value(QLatin1String("col")));
            if (row < 0 || column < 0 || row >= rowLimit)
                continue;
            // Past maxColumns only cells that a long CSV line made exist.
            Cell* cell = column < configuration.maxColumns() ? sheet.cellAtRow(row, column)
                                                             : sheet.cellWithinSheet(row, column);
            if (!cell)
                continue;
            cell->setBoldFont(attributes.value(QLatin1String("isBoldFont")) == u"true");
            cell->setItalicFont(attributes.value(QLatin1String("isItalicFont")) == u"true");
            cell->setForeground(intValue(attributes.value(QLatin1String("foreground"))));
            cell->setBackground(intValue(attributes.value(QLatin1String("background"))));
            cell->setFormat(intValue(attributes.value(QLatin1String("format"))));
            if (attributes.hasAttribute(QLatin1String("decimals")))
                cell->setDecimals(intValue(attributes.value(QLatin1String("decimals"))));
        }
    }
    if (reader.hasError())
        qCWarning(lcSpreadsheet) << "Sidecar read up to line" << reader.lineNumber() << ":"
                                 << reader.errorString();
    if (columnsListed) {
        // The sheet may be wider than the sidecar knew (its CSV file changed).
        const int width = std::min(configuration.maxColumns(), sheet.columnCount());
        while (columns.size() < width)
            columns.append(ColumnDefinition(configuration.defaultColumnWidth()));
        sheet.setColumnDefinitions(columns);
    } else {
        sheet.updateAbsoluteX();
    }
}
