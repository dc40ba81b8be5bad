#include "CsvForm.h"

#include <algorithm>
#include <array>

#include "spreadsheet/CsvReader.h"

namespace {

// The detection reads this much of a file, up to its last line break there.
constexpr qsizetype kSample = 64 << 10;

struct Lines
{
    qsizetype count = 0; // lines holding anything but blanks and separators
    qsizetype endingInSeparator = 0;
    qsizetype fields = 0; // of the first line
    bool sameFields = true;
    // A quotation mark inside a field that does not begin with one: the
    // separator split a quoted field, or the text quotes nothing.
    bool strayQuotes = false;
    qsizetype crlf = 0, lf = 0, cr = 0; // line breaks outside quotation marks
    qsizetype separators = 0; // outside quotation marks
};

// The lines of the text as the reader splits them with this separator:
// fields begin after a separator and leading blanks, and one that begins
// with a quotation mark runs to its closing one, line breaks included.
Lines linesSplitBy(QByteArrayView text, char separator)
{
    Lines lines;
    qsizetype fields = 1;
    bool fieldStart = true, quoted = false, afterSeparator = false, empty = true;
    const auto endLine = [&] {
        if (!empty) {
            if (lines.count == 0)
                lines.fields = fields;
            else if (fields != lines.fields)
                lines.sameFields = false;
            ++lines.count;
            if (afterSeparator)
                ++lines.endingInSeparator;
        }
        fields = 1;
        fieldStart = empty = true;
        afterSeparator = false;
    };
    // As the reader has it, a quotation mark that never closes is an
    // ordinary character; past one, no later mark finds a closing one either.
    qsizetype unclosedFrom = text.size();
    const auto closes = [&](qsizetype open) {
        if (open >= unclosedFrom)
            return false;
        for (qsizetype j = open + 1; j < text.size(); ++j) {
            if (text[j] != '"')
                continue;
            if (j + 1 < text.size() && text[j + 1] == '"')
                ++j;
            else
                return true;
        }
        unclosedFrom = open;
        return false;
    };
    const std::string_view view(text.data(), size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"')
                    ++i;
                else
                    quoted = false;
            }
            continue;
        }
        // Most bytes are printable ASCII, which begins no line break or blank.
        const bool plain = static_cast<unsigned char>(c) > ' ' && static_cast<unsigned char>(c) < 0x80;
        if (const size_t lineBreak = plain ? 0 : CsvReader::lineBreakIn(view, size_t(i))) {
            if (c == '\n')
                ++lines.lf;
            else if (c == '\r')
                ++(lineBreak == 2 ? lines.crlf : lines.cr);
            i += qsizetype(lineBreak) - 1;
            endLine();
        } else if (c == separator) {
            ++lines.separators;
            ++fields;
            fieldStart = afterSeparator = true;
        } else if (const size_t blank = plain ? 0 : CsvReader::blankIn(view, size_t(i))) {
            i += qsizetype(blank) - 1; // a blank, which the reader trims
        } else {
            quoted = c == '"' && fieldStart && closes(i);
            lines.strayQuotes = lines.strayQuotes || (c == '"' && !quoted);
            fieldStart = afterSeparator = empty = false;
        }
    }
    endLine();
    return lines;
}

} // namespace

CsvForm CsvForm::detect(QByteArrayView text)
{
    CsvForm form;
    if (text.size() > kSample) {
        text = text.first(kSample);
        const qsizetype lastBreak = std::max(text.lastIndexOf('\n'), text.lastIndexOf('\r'));
        if (lastBreak > 0)
            text = text.first(lastBreak);
    }
    std::array<Lines, 3> split;
    constexpr std::array<char, 3> separators = {',', ';', '\t'};
    for (size_t k = 0; k < separators.size(); ++k)
        split[k] = linesSplitBy(text, separators[k]);
    form.trailingSeparator = false;
    bool found = false;
    // Separators that leave no quotation mark inside an unquoted field come
    // first, and a comma that leaves none wins over any that does even when
    // its lines differ in length: a separator that splits quoted fields
    // counts separators inside quotes. A file this application writes
    // quotes every field holding a mark or a separator that reading prefers
    // to its own, so it reads back with its own.
    for (const bool onlyClean : {true, false}) {
        const auto fits
            = [&](size_t k) { return split[k].count > 0 && !(onlyClean && split[k].strayQuotes); };
        for (size_t k = 0; k < separators.size() && !found; ++k) {
            if (fits(k) && split[k].endingInSeparator == split[k].count) {
                form.separator = separators[k];
                form.trailingSeparator = found = true;
            }
        }
        for (size_t k : {2, 1, 0}) {
            if (!found && fits(k) && split[k].sameFields && split[k].fields > 1) {
                form.separator = separators[k];
                found = true;
            }
        }
        if (onlyClean && !split[0].strayQuotes)
            found = true; // the comma
    }
    if (split[0].count == 0) {
        // No line holds a value: lines of commas or semicolons alone are rows
        // ending with one (tabs alone are blanks); with none at all, the own
        // form, but blank lines stay so.
        if (split[0].separators > 0 || split[1].separators > 0) {
            form.separator = split[0].separators > 0 ? ',' : ';';
            form.trailingSeparator = true;
        } else {
            form.trailingSeparator = split[0].lf + split[0].crlf + split[0].cr == 0;
        }
    }

    const Lines& chosen
        = split[size_t(std::find(separators.begin(), separators.end(), form.separator) - separators.begin())];
    const qsizetype crlf = chosen.crlf, lf = chosen.lf, cr = chosen.cr;
    if (crlf > lf && crlf >= cr)
        form.lineEnding = "\r\n";
    else if (cr > lf && cr > crlf)
        form.lineEnding = "\r";
    return form;
}
