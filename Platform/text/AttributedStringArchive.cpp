/*
 * Turns keyed-archive property lists into AttributedString values and back, through libplist.
 * Unarchiver reads a parsed binary plist's "$objects" table: it follows checked references, pulls
 * strings, data, arrays and dictionaries out of their wrapper forms, and maps font, colour,
 * underline, strikethrough, alignment and attachment entries onto TextAttributes. unarchive cuts
 * the text into runs from a byte list of variable-length (length, dictionary index) pairs.
 * Archiver does the reverse: it builds the object table, keeping "$null" at index 0 and writing
 * each string and class once. archive then writes one attribute dictionary per distinct run and
 * adds the root object last.
 */
#include "AttributedStringArchive.h"

#include <cstdlib>
#include <memory>

#include <QHash>

#include <plist/plist.h>

namespace platform {

namespace {

enum ArchiveErrorCode : int { Unreadable = 1 };
// Every error code maps to the same domain name; the argument is not read.
QString errorDomainOf(ArchiveErrorCode)
{
    return QStringLiteral("AttributedStringArchive");
}

// Alignment numbers as the archives of the original device hold them.
enum ArchivedAlignment {
    ArchivedLeft = 0,
    ArchivedCenter = 1,
    ArchivedRight = 2,
    ArchivedJustified = 3,
    ArchivedNatural = 4
};

// Caps the entries read from any one archived dictionary, however long its key and value arrays
// are.
constexpr qsizetype maximumDictionaryEntries = 256;
// Written as the font name when a run has no family. Its leading '.' makes readFont clear the
// family again, so an empty family reads back empty.
const QString systemFontFamily = QStringLiteral(".HelveticaNeueInterface");

// Lets a std::unique_ptr free a whole parsed or built plist tree with plist_free when it goes out
// of scope.
struct PlistDeleter
{
    void operator()(void* node) const { plist_free(plist_t(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Copies the node's UTF-8 bytes into a QString; a missing node or one of another type gives an
// empty string.
QString stringValue(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return QString();
    uint64_t length = 0;
    const char* bytes = plist_get_string_ptr(node, &length);
    return bytes ? QString::fromUtf8(bytes, qsizetype(length)) : QString();
}

// Copies a data node's bytes out of the tree; a missing node or one of another type gives an empty
// array.
QByteArray dataValue(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_DATA)
        return QByteArray();
    uint64_t length = 0;
    const char* bytes = plist_get_data_ptr(node, &length);
    return bytes ? QByteArray(bytes, qsizetype(length)) : QByteArray();
}

// Gives integers, reals and booleans as a double (true is 1.0) and nullopt for any other node.
std::optional<double> numberValue(plist_t node)
{
    if (!node)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // For example, an unsigned value of 2^64 - 1 reads back as -1.0.
        return double(int64_t(value)); // archives store signed numbers
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return value ? 1.0 : 0.0;
    }
    default:
        return std::nullopt;
    }
}

// Reads the object graph of a keyed archive. Objects are reached only
// through checked references, and the attributed string's shape is walked
// to a fixed depth, so reference cycles cannot loop.
class Unarchiver
{
public:
    // Borrows the "$objects" array, so it must not outlive the parsed tree that owns it; m_count
    // fixes the bounds for every reference check.
    explicit Unarchiver(plist_t objects)
        : m_objects(objects)
        , m_count(plist_array_get_size(objects))
    {
    }

    // The object a value stands for: a reference is followed (bounds
    // checked), anything else is the value itself. "$null" gives nullptr.
    plist_t resolve(plist_t node) const
    {
        if (!node || plist_get_node_type(node) != PLIST_UID)
            return node;
        uint64_t index = 0;
        plist_get_uid_val(node, &index);
        // Index 0 is the "$null" entry, and an index past the table has no object; both give
        // nullptr, as a missing key does.
        if (index == 0 || index >= m_count)
            return nullptr;
        plist_t object = plist_array_get_item(m_objects, uint32_t(index));
        if (plist_get_node_type(object) == PLIST_UID)
            return nullptr; // a reference to a reference is no object
        return object;
    }

    // Looks up `key` in a dictionary object and resolves the result; a missing object, a
    // non-dictionary or a missing key gives nullptr.
    plist_t member(plist_t object, const char* key) const
    {
        if (!object || plist_get_node_type(object) != PLIST_DICT)
            return nullptr;
        return resolve(plist_dict_get_item(object, key));
    }

    // A string object: a plain string, or one of the mutable forms.
    QString string(plist_t object) const
    {
        if (!object)
            return QString();
        // A string node is taken as is. Otherwise "NS.string" is tried before "NS.bytes", which is
        // decoded as UTF-8.
        if (plist_get_node_type(object) == PLIST_STRING)
            return stringValue(object);
        if (plist_t inner = member(object, "NS.string"))
            return stringValue(inner);
        if (plist_t bytes = member(object, "NS.bytes"))
            return QString::fromUtf8(dataValue(bytes));
        return QString();
    }

    // Tries a data node itself first, then its "NS.data" member, then "NS.bytes"; an empty array
    // means none of these was found.
    QByteArray data(plist_t object) const
    {
        if (!object)
            return QByteArray();
        if (plist_get_node_type(object) == PLIST_DATA)
            return dataValue(object);
        if (plist_t inner = member(object, "NS.data"))
            return dataValue(inner);
        if (plist_t inner = member(object, "NS.bytes"))
            return dataValue(inner);
        return QByteArray();
    }

    // The members of an array object, resolved.
    QList<plist_t> array(plist_t object, qsizetype limit) const
    {
        QList<plist_t> result;
        // A plain array node is used directly; otherwise the "NS.objects" member of an array
        // object is read.
        plist_t list
            = object && plist_get_node_type(object) == PLIST_ARRAY ? object : member(object, "NS.objects");
        if (!list || plist_get_node_type(list) != PLIST_ARRAY)
            return result;
        const uint32_t size = plist_array_get_size(list);
        // Stops once `limit` members are taken, so a huge array costs no more than the caller
        // allows. Members that fail to resolve are kept as nullptr, so positions keep their
        // indices.
        for (uint32_t i = 0; i < size && result.size() < limit; ++i)
            result.append(resolve(plist_array_get_item(list, i)));
        return result;
    }

    // A dictionary object with string keys.
    QHash<QString, plist_t> dictionary(plist_t object) const
    {
        QHash<QString, plist_t> result;
        plist_t keys = object && plist_get_node_type(object) == PLIST_DICT
            ? plist_dict_get_item(object, "NS.keys")
            : nullptr;
        plist_t values = object && plist_get_node_type(object) == PLIST_DICT
            ? plist_dict_get_item(object, "NS.objects")
            : nullptr;
        if (!keys || !values || plist_get_node_type(keys) != PLIST_ARRAY
            || plist_get_node_type(values) != PLIST_ARRAY)
            return result;
        // Keys and values are paired by position up to the shorter array's length and the entry
        // cap. A key that is not a non-empty string is skipped, and a repeated key keeps the value
        // read last.
        const uint32_t size = qMin(plist_array_get_size(keys), plist_array_get_size(values));
        for (uint32_t i = 0; i < size && i < maximumDictionaryEntries; ++i) {
            const QString key = string(resolve(plist_array_get_item(keys, i)));
            if (!key.isEmpty())
                result.insert(key, resolve(plist_array_get_item(values, i)));
        }
        return result;
    }

    // Resolves the member at `key`; nullopt when it is missing or not a number.
    std::optional<double> number(plist_t object, const char* key) const
    {
        return numberValue(member(object, key));
    }

    TextAttributes attributes(plist_t object) const;

private:
    void readFont(plist_t font, TextAttributes& attributes) const;
    QColor color(plist_t object) const;
    TextAttachment attachment(plist_t object) const;

    plist_t m_objects;
    uint32_t m_count;
};

// Reads up to five space-separated numbers, each clamped to [0, 1], and stops at the first part
// that does not parse. For "0.2 1.5 x 0.3" this gives 0.2 and 1.0.
QList<double> components(const QByteArray& text)
{
    QList<double> result;
    for (const QByteArray& part : text.simplified().split(' ')) {
        bool ok = false;
        const double value = part.toDouble(&ok);
        if (!ok || result.size() == 5)
            break;
        result.append(qBound(0.0, value, 1.0));
    }
    return result;
}

// Tries the colour forms in a fixed order: NSRGB text, UIRed numbers, NSWhite text, UIWhite,
// NSCMYK text, then NSComponents. A dictionary with none of them gives an invalid QColor, which
// Archiver::attributes treats as no colour.
QColor Unarchiver::color(plist_t object) const
{
    if (!object || plist_get_node_type(object) != PLIST_DICT)
        return QColor();
    auto textOf = [this, object](const char* key) {
        plist_t node = member(object, key);
        // The text may be stored as a string or as data; it is cut to 200 bytes. NULs become
        // spaces so that a terminating NUL, as Archiver::color writes, does not stop the parse.
        QByteArray bytes
            = node && plist_get_node_type(node) == PLIST_STRING ? stringValue(node).toLatin1() : data(node);
        return components(bytes.left(200).replace('\0', ' '));
    };
    // Maps a component to 0..255: 0.5 gives qRound(127.5) = 128.
    auto unit = [](double value) { return qRound(qBound(0.0, value, 1.0) * 255); };
    QList<double> values = textOf("NSRGB");
    // At least three values give red, green and blue; a fourth is alpha, and alpha defaults to 1.
    if (values.size() >= 3)
        return QColor(unit(values[0]), unit(values[1]), unit(values[2]), unit(values.value(3, 1.0)));
    if (const auto red = number(object, "UIRed")) {
        return QColor(unit(*red), unit(number(object, "UIGreen").value_or(0)),
            unit(number(object, "UIBlue").value_or(0)), unit(number(object, "UIAlpha").value_or(1)));
    }
    values = textOf("NSWhite");
    if (!values.isEmpty())
        return QColor(unit(values[0]), unit(values[0]), unit(values[0]), unit(values.value(1, 1.0)));
    if (const auto white = number(object, "UIWhite"))
        return QColor(unit(*white), unit(*white), unit(*white), unit(number(object, "UIAlpha").value_or(1)));
    // CMYK (0, 0.5, 1, k 0.2) gives red 0.8 (204), green 0.4 (102) and blue 0; a fifth value is
    // alpha.
    values = textOf("NSCMYK");
    if (values.size() >= 4) {
        const double k = values[3];
        return QColor(unit((1 - values[0]) * (1 - k)), unit((1 - values[1]) * (1 - k)),
            unit((1 - values[2]) * (1 - k)), unit(values.value(4, 1.0)));
    }
    values = textOf("NSComponents");
    if (values.size() >= 3)
        return QColor(unit(values[0]), unit(values[1]), unit(values[2]), unit(values.value(3, 1.0)));
    // One or two values are read as grey and alpha.
    if (!values.isEmpty())
        return QColor(unit(values[0]), unit(values[0]), unit(values[0]), unit(values.value(1, 1.0)));
    return QColor();
}

// Takes the name from NSName, or from UIFontName when that is empty, and the size from NSSize or
// else UIFontPointSize. A size is kept only when it lies strictly between 0 and 10000.
void Unarchiver::readFont(plist_t font, TextAttributes& attributes) const
{
    QString name = string(member(font, "NSName"));
    if (name.isEmpty())
        name = string(member(font, "UIFontName"));
    const auto size = number(font, "NSSize") ? number(font, "NSSize") : number(font, "UIFontPointSize");
    if (size && *size > 0 && *size < 10000)
        attributes.fontSize = *size;
    // Faces are told by their names, as "Family-BoldItalic".
    const QString family = name.section(QLatin1Char('-'), 0, 0);
    const QString face = name.section(QLatin1Char('-'), 1);
    // Names beginning with '.', as systemFontFamily does, leave the family empty.
    attributes.fontFamily = family.startsWith(QLatin1Char('.')) ? QString() : family;
    attributes.bold = face.contains(QLatin1String("bold"), Qt::CaseInsensitive)
        || face.contains(QLatin1String("black"), Qt::CaseInsensitive);
    attributes.italic = face.contains(QLatin1String("italic"), Qt::CaseInsensitive)
        || face.contains(QLatin1String("oblique"), Qt::CaseInsensitive);
}

// The file name and contents come from NSFileName and NSContents when present.
TextAttachment Unarchiver::attachment(plist_t object) const
{
    TextAttachment attachment;
    attachment.fileName = string(member(object, "NSFileName"));
    attachment.contents = data(member(object, "NSContents"));
    if (attachment.contents.isEmpty()) {
        // Other archivers wrap the file: take the data it holds.
        plist_t wrapper = member(object, "NSFileWrapper");
        // The first wrapper key that yields non-empty data wins.
        for (const char* key : {"NSFileWrapperData", "NSContents", "NS.data"}) {
            if (attachment.contents.isEmpty())
                attachment.contents = data(member(wrapper, key));
        }
        if (attachment.fileName.isEmpty())
            attachment.fileName = string(member(wrapper, "NSPreferredFileName"));
    }
    return attachment;
}

// Starts from default attributes and sets only the fields whose keys are present. Each key sets
// its own fields, so the hash's iteration order does not change the result.
TextAttributes Unarchiver::attributes(plist_t object) const
{
    TextAttributes attributes;
    const QHash<QString, plist_t> entries = dictionary(object);
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const QString& key = it.key();
        plist_t value = it.value();
        if (key == QLatin1String("NSFont")) {
            readFont(value, attributes);
        } else if (key == QLatin1String("NSColor")) {
            attributes.foregroundColor = color(value);
        } else if (key == QLatin1String("NSBackgroundColor")) {
            attributes.backgroundColor = color(value);
        } else if (key == QLatin1String("NSUnderline")) {
            attributes.underline = numberValue(value).value_or(0) != 0;
        } else if (key == QLatin1String("NSStrikethrough")) {
            attributes.strikethrough = numberValue(value).value_or(0) != 0;
        } else if (key == QLatin1String("NSParagraphStyle")) {
            // A missing alignment reads as natural. Natural, and any number outside the four
            // cases, leave the default alignment in place.
            switch (int(number(value, "NSAlignment").value_or(ArchivedNatural))) {
            case ArchivedLeft:
                attributes.alignment = TextAlignment::Left;
                break;
            case ArchivedCenter:
                attributes.alignment = TextAlignment::Center;
                break;
            case ArchivedRight:
                attributes.alignment = TextAlignment::Right;
                break;
            case ArchivedJustified:
                attributes.alignment = TextAlignment::Justified;
                break;
            default:
                break;
            }
        } else if (key == QLatin1String("NSAttachment") && value) {
            attributes.attachment = std::make_shared<const TextAttachment>(attachment(value));
        }
    }
    return attributes;
}

// Runs as (length, attribute index) pairs of variable-length numbers: seven
// bits a byte, lowest first, the top bit set on all bytes but the last.
bool readVarint(const QByteArray& data, qsizetype& position, quint64& value)
{
    // Decoding 0xAC 0x02 gives 0x2C | (0x02 << 7) = 300.
    value = 0;
    // At most ten bytes are read (shifts 0 to 63). A tenth byte that still has its top bit set, or
    // running out of data, gives false.
    for (int shift = 0; shift < 64; shift += 7) {
        if (position >= data.size())
            return false;
        const uchar byte = uchar(data[position++]);
        value |= quint64(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

// Writes at least one byte, so 0 is the single byte 0x00; 300 becomes 0xAC 0x02.
void appendVarint(QByteArray& data, quint64 value)
{
    do {
        uchar byte = value & 0x7F;
        value >>= 7;
        if (value)
            byte |= 0x80;
        data.append(char(byte));
    } while (value);
}

// Reports through `error` with the one code this file uses.
void failArchive(Error* error, const QString& description)
{
    fail(error, Unreadable, description);
}

// Builds the object table of a keyed archive.
class Archiver
{
public:
    // Index 0 of the table is always "$null", so real objects start at 1, and Unarchiver::resolve
    // rejects a reference to 0.
    Archiver()
        : m_objects(plist_new_array())
    {
        plist_array_append_item(m_objects, plist_new_string("$null"));
    }

    // Appends `object` to the table, which takes ownership of it, and returns its index for use as
    // a reference.
    uint64_t add(plist_t object)
    {
        plist_array_append_item(m_objects, object);
        return plist_array_get_size(m_objects) - 1;
    }

    // Equal texts share one table entry, so repeated keys and names are stored once.
    uint64_t string(const QString& text)
    {
        const auto it = m_strings.constFind(text);
        if (it != m_strings.cend())
            return *it;
        const uint64_t uid = add(plist_new_string(text.toUtf8().constData()));
        m_strings.insert(text, uid);
        return uid;
    }

    // Keyed by the first name alone: a later call with the same first name gets the first entry,
    // whatever hierarchy it passes.
    uint64_t classOf(const QStringList& hierarchy)
    {
        const QString name = hierarchy.first();
        const auto it = m_classes.constFind(name);
        if (it != m_classes.cend())
            return *it;
        plist_t object = plist_new_dict();
        plist_dict_set_item(object, "$classname", plist_new_string(name.toUtf8().constData()));
        plist_t classes = plist_new_array();
        for (const QString& member : hierarchy)
            plist_array_append_item(classes, plist_new_string(member.toUtf8().constData()));
        plist_dict_set_item(object, "$classes", classes);
        const uint64_t uid = add(object);
        m_classes.insert(name, uid);
        return uid;
    }

    // An object dictionary whose class is the first of `hierarchy`.
    plist_t object(const QStringList& hierarchy)
    {
        // The dictionary returned is not yet in the table; the caller fills it and then passes it
        // to add.
        plist_t object = plist_new_dict();
        plist_dict_set_item(object, "$class", plist_new_uid(classOf(hierarchy)));
        return object;
    }

    // Keys go in as string references and values as the given indices, kept in the order of
    // `entries`.
    uint64_t dictionary(const QList<std::pair<QString, uint64_t>>& entries)
    {
        plist_t keys = plist_new_array();
        plist_t values = plist_new_array();
        for (const auto& [key, value] : entries) {
            plist_array_append_item(keys, plist_new_uid(string(key)));
            plist_array_append_item(values, plist_new_uid(value));
        }
        plist_t dict = object({QStringLiteral("NSDictionary"), QStringLiteral("NSObject")});
        plist_dict_set_item(dict, "NS.keys", keys);
        plist_dict_set_item(dict, "NS.objects", values);
        return add(dict);
    }

    uint64_t font(const TextAttributes& a);
    uint64_t color(const QColor& color);
    uint64_t attributes(const TextAttributes& a);

    // The object array passes into the archive dictionary, which frees the whole tree when
    // PlistPtr goes out of scope after serialising. finish is therefore to be called once, as the
    // last step.
    QByteArray finish(uint64_t root)
    {
        PlistPtr archive(plist_new_dict());
        plist_dict_set_item(archive.get(), "$archiver", plist_new_string("NSKeyedArchiver"));
        plist_dict_set_item(archive.get(), "$version", plist_new_uint(100000));
        plist_t top = plist_new_dict();
        plist_dict_set_item(top, "root", plist_new_uid(root));
        plist_dict_set_item(archive.get(), "$top", top);
        plist_dict_set_item(archive.get(), "$objects", m_objects);
        char* bytes = nullptr;
        uint32_t length = 0;
        plist_to_bin(archive.get(), &bytes, &length);
        const QByteArray result(bytes, qsizetype(length));
        plist_to_bin_free(bytes);
        return result;
    }

private:
    plist_t m_objects; // owned by the archive once finished
    QHash<QString, uint64_t> m_strings;
    QHash<QString, uint64_t> m_classes;
};

// The family gets a face suffix that readFont recognises. A default family with no face becomes
// ".HelveticaNeueInterface-Regular", which reads back as an empty family.
uint64_t Archiver::font(const TextAttributes& a)
{
    QString name = a.fontFamily.isEmpty() ? systemFontFamily : a.fontFamily;
    if (a.bold && a.italic)
        name += QStringLiteral("-BoldItalic");
    else if (a.bold)
        name += QStringLiteral("-Bold");
    else if (a.italic)
        name += QStringLiteral("-Italic");
    else if (a.fontFamily.isEmpty())
        name += QStringLiteral("-Regular");
    // A run with no size is written at 12, so bold text alone reads back with fontSize 12.
    const double size = a.fontSize > 0 ? a.fontSize : 12;
    // Both key sets, so either platform's font class finds its own.
    plist_t object = this->object({QStringLiteral("UIFont"), QStringLiteral("NSObject")});
    const uint64_t nameUid = string(name);
    plist_dict_set_item(object, "NSName", plist_new_uid(nameUid));
    plist_dict_set_item(object, "NSSize", plist_new_real(size));
    plist_dict_set_item(object, "UIFontName", plist_new_uid(nameUid));
    plist_dict_set_item(object, "UIFontPointSize", plist_new_real(size));
    return add(object);
}

uint64_t Archiver::color(const QColor& color)
{
    plist_t object = this->object({QStringLiteral("UIColor"), QStringLiteral("NSObject")});
    // Opaque red becomes the text "1 0 0 1", written with a trailing NUL (size + 1).
    // Unarchiver::color reads this before the UIRed numbers written below.
    const QByteArray rgb = QByteArray::number(color.redF(), 'g', 6) + ' '
        + QByteArray::number(color.greenF(), 'g', 6) + ' ' + QByteArray::number(color.blueF(), 'g', 6) + ' '
        + QByteArray::number(color.alphaF(), 'g', 6);
    plist_dict_set_item(object, "NSColorSpace", plist_new_uint(1));
    plist_dict_set_item(object, "NSRGB", plist_new_data(rgb.constData(), uint64_t(rgb.size() + 1)));
    plist_dict_set_item(object, "UIColorComponentCount", plist_new_uint(4));
    plist_dict_set_item(object, "UIRed", plist_new_real(color.redF()));
    plist_dict_set_item(object, "UIGreen", plist_new_real(color.greenF()));
    plist_dict_set_item(object, "UIBlue", plist_new_real(color.blueF()));
    plist_dict_set_item(object, "UIAlpha", plist_new_real(color.alphaF()));
    return add(object);
}

uint64_t Archiver::attributes(const TextAttributes& a)
{
    QList<std::pair<QString, uint64_t>> entries;
    // Writes only the entries that differ from the defaults; each field the reader does not find
    // keeps its default.
    if (!a.fontFamily.isEmpty() || a.fontSize > 0 || a.bold || a.italic)
        entries.append({QStringLiteral("NSFont"), font(a)});
    if (a.foregroundColor.isValid())
        entries.append({QStringLiteral("NSColor"), color(a.foregroundColor)});
    if (a.backgroundColor.isValid())
        entries.append({QStringLiteral("NSBackgroundColor"), color(a.backgroundColor)});
    if (a.underline)
        entries.append({QStringLiteral("NSUnderline"), add(plist_new_uint(1))});
    if (a.strikethrough)
        entries.append({QStringLiteral("NSStrikethrough"), add(plist_new_uint(1))});
    // Natural alignment gets no paragraph style, matching the reader's default for a missing one.
    if (a.alignment != TextAlignment::Natural) {
        int alignment = ArchivedNatural;
        switch (a.alignment) {
        case TextAlignment::Left:
            alignment = ArchivedLeft;
            break;
        case TextAlignment::Center:
            alignment = ArchivedCenter;
            break;
        case TextAlignment::Right:
            alignment = ArchivedRight;
            break;
        case TextAlignment::Justified:
            alignment = ArchivedJustified;
            break;
        case TextAlignment::Natural:
            break;
        }
        plist_t style = object({QStringLiteral("NSMutableParagraphStyle"), QStringLiteral("NSParagraphStyle"),
            QStringLiteral("NSObject")});
        plist_dict_set_item(style, "NSAlignment", plist_new_uint(uint64_t(alignment)));
        entries.append({QStringLiteral("NSParagraphStyle"), add(style)});
    }
    // The contents are stored as a separate data object and referred to by index.
    if (a.attachment) {
        plist_t object = this->object({QStringLiteral("NSTextAttachment"), QStringLiteral("NSObject")});
        plist_dict_set_item(object, "NSFileName", plist_new_uid(string(a.attachment->fileName)));
        const QByteArray& contents = a.attachment->contents;
        plist_dict_set_item(object, "NSContents",
            plist_new_uid(add(plist_new_data(contents.constData(), uint64_t(contents.size())))));
        entries.append({QStringLiteral("NSAttachment"), add(object)});
    }
    return dictionary(entries);
}

} // namespace

std::optional<AttributedString> AttributedStringArchive::unarchive(const QByteArray& data, Error* error)
{
    // Input larger than maximumArchiveBytes, shorter than 8 bytes or not binary plist is rejected
    // before it is parsed.
    if (data.size() > maximumArchiveBytes || data.size() < 8
        || !plist_is_binary(data.constData(), uint32_t(data.size()))) {
        failArchive(error, QStringLiteral("The data is not an archived text."));
        return std::nullopt;
    }
    plist_t parsed = nullptr;
    plist_from_bin(data.constData(), uint32_t(data.size()), &parsed);
    // root frees the parsed tree on every return. The values taken from it are copied into QString
    // and QByteArray, so none of them points into it afterwards.
    PlistPtr root(parsed);
    if (!parsed || plist_get_node_type(parsed) != PLIST_DICT) {
        failArchive(error, QStringLiteral("The archive cannot be read."));
        return std::nullopt;
    }
    plist_t objects = plist_dict_get_item(parsed, "$objects");
    plist_t top = plist_dict_get_item(parsed, "$top");
    if (!objects || plist_get_node_type(objects) != PLIST_ARRAY || !top
        || plist_get_node_type(top) != PLIST_DICT) {
        failArchive(error, QStringLiteral("The data is not a keyed archive."));
        return std::nullopt;
    }
    const Unarchiver archive(objects);
    plist_t object = archive.resolve(plist_dict_get_item(top, "root"));
    // The root reference must lead to a dictionary that has an NSString key.
    if (!object || plist_get_node_type(object) != PLIST_DICT || !plist_dict_get_item(object, "NSString")) {
        failArchive(error, QStringLiteral("The archive holds no text."));
        return std::nullopt;
    }
    QString string = archive.string(archive.member(object, "NSString"));
    // The property list layer ends strings at NUL; keep the length, lose the character.
    string.replace(QChar(0), QChar::ReplacementCharacter);
    // Run lengths are counted in UTF-16 units of this QString.
    const int length = int(string.size());

    plist_t attributes = archive.member(object, "NSAttributes");
    plist_t info = archive.member(object, "NSAttributeInfo");
    AttributedString result;
    // Without a run list, NSAttributes is read as one dictionary for the whole text; a missing
    // dictionary gives defaults.
    if (!info) {
        // One dictionary for the whole text.
        result.append(string, archive.attributes(attributes));
        return result;
    }
    // Reads at most length + 1 dictionaries, so the work is bounded by the text's size.
    const QList<plist_t> dictionaries = archive.array(attributes, length + 1);
    QList<TextAttributes> decoded(dictionaries.size());
    // Each dictionary is decoded the first time a run uses it and cached, so many runs sharing one
    // cost a single decode.
    QList<bool> done(dictionaries.size(), false);
    const QByteArray runs = archive.data(info);
    qsizetype position = 0;
    int start = 0;
    // For "Hello world" (11 units) and the pairs (5, 0), (6, 1), the text becomes [0, 5) with
    // dictionary 0 and [5, 11) with dictionary 1. A malformed number ends the loop.
    while (start < length && position < runs.size()) {
        quint64 runLength = 0;
        quint64 index = 0;
        if (!readVarint(runs, position, runLength) || !readVarint(runs, position, index))
            break;
        // A run reaching past the text is cut at its end.
        const int end = int(qMin<quint64>(quint64(length), start + runLength));
        if (index < quint64(decoded.size()) && !done[qsizetype(index)]) {
            decoded[qsizetype(index)] = archive.attributes(dictionaries[qsizetype(index)]);
            done[qsizetype(index)] = true;
        }
        // An index with no dictionary gives the run default attributes.
        const TextAttributes runAttributes
            = index < quint64(decoded.size()) ? decoded[qsizetype(index)] : TextAttributes {};
        result.append(string.mid(start, end - start), runAttributes);
        start = end;
    }
    // Text the runs do not cover keeps no attributes.
    result.append(string.mid(start), TextAttributes {});
    return result;
}

// Builds the table bottom-up: strings, classes and attribute objects are added before the root,
// whose index comes last.
QByteArray AttributedStringArchive::archive(const AttributedString& text)
{
    Archiver archiver;
    plist_t root = archiver.object({QStringLiteral("NSAttributedString"), QStringLiteral("NSObject")});
    QString string = text.string();
    // Replaces NUL before writing, as unarchive does when reading, so that the length is kept.
    string.replace(QChar(0), QChar::ReplacementCharacter);
    plist_dict_set_item(root, "NSString", plist_new_uid(archiver.string(string)));
    const QList<AttributedString::Run>& runs = text.runs();
    // Text with no runs, the empty string, gets neither NSAttributes nor NSAttributeInfo;
    // unarchive then reads it with default attributes.
    if (runs.size() == 1 && runs.first().attributes == TextAttributes {}) {
        // Text without attributes: an empty dictionary covers it.
        plist_dict_set_item(root, "NSAttributes", plist_new_uid(archiver.dictionary({})));
    } else if (runs.size() == 1) {
        plist_dict_set_item(
            root, "NSAttributes", plist_new_uid(archiver.attributes(runs.first().attributes)));
    } else if (runs.size() > 1) {
        // Equal attribute sets are archived once and referred to by index.
        QList<TextAttributes> distinct;
        QList<uint64_t> uids;
        QByteArray info;
        for (const AttributedString::Run& run : runs) {
            // A run carrying an attachment always gets a dictionary of its own. Other runs reuse
            // the index of the first equal set, so runs A, B, A write indices 0, 1, 0.
            qsizetype index = run.attributes.attachment ? -1 : distinct.indexOf(run.attributes);
            if (index < 0) {
                distinct.append(run.attributes);
                uids.append(archiver.attributes(run.attributes));
                index = distinct.size() - 1;
            }
            // Each run adds its length and then its dictionary index, the order readVarint reads
            // them back.
            appendVarint(info, quint64(run.length));
            appendVarint(info, quint64(index));
        }
        plist_t list = archiver.object({QStringLiteral("NSArray"), QStringLiteral("NSObject")});
        plist_t members = plist_new_array();
        for (const uint64_t uid : std::as_const(uids))
            plist_array_append_item(members, plist_new_uid(uid));
        plist_dict_set_item(list, "NS.objects", members);
        plist_dict_set_item(root, "NSAttributes", plist_new_uid(archiver.add(list)));
        plist_dict_set_item(root, "NSAttributeInfo",
            plist_new_uid(archiver.add(plist_new_data(info.constData(), uint64_t(info.size())))));
    }
    // The root goes last in the table but is referred to from $top.
    const uint64_t rootUid = archiver.add(root);
    return archiver.finish(rootUid);
}

} // namespace platform
