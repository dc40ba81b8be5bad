/*
 * Encodes a QVariantMap into a tagged binary form and decodes it back: a four-byte magic and a
 * 16-bit version, then one Map value. Writer and Reader each stream through a QDataStream pinned
 * to the same Qt format. Each value is a one-byte tag and its payload; strings, URLs and byte
 * arrays are a 32-bit length and raw bytes. Both sides count depth and items against the
 * KeyedArchive limits, and the Reader also checks each length against the bytes left and rejects
 * unknown tags and trailing data.
 */
#include "KeyedArchive.h"

#include <QDataStream>
#include <QDateTime>
#include <QIODevice>
#include <QUrl>

#include "foundation/Log.h"

namespace platform {

namespace {

const char kMagic[4] = {'F', 'V', 'K', 'A'};
// Reader::header accepts only this exact value; any other version makes unarchive return nullopt.
constexpr quint16 kVersion = 1;

// These numbers are the first byte of each stored value, so changing an existing one would make
// archives already written read wrongly or fail.
enum Tag : quint8 {
    Null = 0,
    Bool = 1,
    Int = 2,
    Int64 = 3,
    UInt64 = 4,
    Double = 5,
    String = 6,
    Bytes = 7,
    Date = 8,
    Url = 9,
    StringList = 10,
    List = 11,
    Map = 12,
    UInt = 13,
};

// Written before a date's milliseconds and offset, telling the Reader which kind of QDateTime to
// rebuild.
enum DateKind : quint8 { InvalidDate = 0, UtcDate = 1, OffsetDate = 2, LocalDate = 3 };

class Writer
{
public:
    explicit Writer(QByteArray* out)
        : m_stream(out, QIODevice::WriteOnly)
    {
        // Pinning the stream version keeps the encoding of integers and doubles fixed whatever Qt
        // runs; Reader pins the same version.
        m_stream.setVersion(QDataStream::Qt_6_4);
    }

    void header()
    {
        m_stream.writeRawData(kMagic, sizeof kMagic);
        m_stream << kVersion;
    }

    bool write(const QVariant& value, int depth)
    {
        // The root map's values are at depth 1, so a value at depth 33 fails. m_items counts
        // across the whole archive, not per container: the limit is on the total.
        if (depth > KeyedArchive::kMaxDepth || ++m_items > KeyedArchive::kMaxItems)
            return false;
        switch (value.typeId()) {
        case QMetaType::UnknownType:
        // Both an invalid QVariant and a null pointer are stored as Null and read back as an
        // invalid QVariant.
        case QMetaType::Nullptr:
            m_stream << quint8(Null);
            return true;
        case QMetaType::Bool:
            m_stream << quint8(Bool) << value.toBool();
            return true;
        case QMetaType::Int:
            m_stream << quint8(Int) << qint32(value.toInt());
            return true;
        case QMetaType::UInt:
            m_stream << quint8(UInt) << quint32(value.toUInt());
            return true;
        case QMetaType::LongLong:
        // Long and ULong are widened to 64 bits so the stored size does not depend on the
        // platform's long; they read back as qlonglong and qulonglong.
        case QMetaType::Long:
            m_stream << quint8(Int64) << qint64(value.toLongLong());
            return true;
        case QMetaType::ULongLong:
        case QMetaType::ULong:
            m_stream << quint8(UInt64) << quint64(value.toULongLong());
            return true;
        case QMetaType::Double:
        // A Float is widened and reads back as a double.
        case QMetaType::Float:
            m_stream << quint8(Double) << value.toDouble();
            return true;
        case QMetaType::QString:
            m_stream << quint8(String);
            bytes(value.toString().toUtf8());
            return true;
        case QMetaType::QByteArray:
            m_stream << quint8(Bytes);
            bytes(value.toByteArray());
            return true;
        case QMetaType::QDateTime:
            m_stream << quint8(Date);
            date(value.toDateTime());
            return true;
        case QMetaType::QUrl:
            m_stream << quint8(Url);
            bytes(value.toUrl().toEncoded());
            return true;
        case QMetaType::QStringList: {
            const QStringList list = value.toStringList();
            m_stream << quint8(StringList) << quint32(list.size());
            for (const QString& s : list) {
                // Each string list element counts as an item but adds no depth.
                if (++m_items > KeyedArchive::kMaxItems)
                    return false;
                bytes(s.toUtf8());
            }
            return true;
        }
        case QMetaType::QVariantList: {
            const QVariantList list = value.toList();
            m_stream << quint8(List) << quint32(list.size());
            for (const QVariant& item : list) {
                if (!write(item, depth + 1))
                    return false;
            }
            return true;
        }
        case QMetaType::QVariantMap:
            return map(value.toMap(), depth);
        // Any other type, a QVariantHash for one, fails the whole archive, and archive() then
        // returns an empty array.
        default:
            qCWarning(lcFoundation) << "keyed archive: cannot archive a value of type" << value.typeName();
            return false;
        }
    }

    bool map(const QVariantMap& map, int depth)
    {
        // archive() calls this for the root directly, so the root map is neither counted nor
        // depth-checked; the Reader reads it through readMapBody the same way, keeping both sides'
        // counts equal.
        m_stream << quint8(Map) << quint32(map.size());
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            // Keys are not counted as items. QVariantMap iterates in key order, so equal records
            // give equal bytes.
            bytes(it.key().toUtf8());
            if (!write(it.value(), depth + 1))
                return false;
        }
        return true;
    }

private:
    void bytes(const QByteArray& data)
    {
        // No terminator follows; an empty string or array is just a zero count.
        m_stream << quint32(data.size());
        m_stream.writeRawData(data.constData(), static_cast<int>(data.size()));
    }

    void date(const QDateTime& value)
    {
        if (!value.isValid()) {
            // Zeros keep every date the same 13 bytes (kind, 8-byte milliseconds, 4-byte offset).
            m_stream << quint8(InvalidDate) << qint64(0) << qint32(0);
            return;
        }
        // A TimeZone date is kept only as its offset at that instant, so it reads back as a
        // fixed-offset date, not in its zone; LocalTime falls through to LocalDate.
        quint8 kind = LocalDate;
        if (value.timeSpec() == Qt::UTC)
            kind = UtcDate;
        else if (value.timeSpec() == Qt::OffsetFromUTC || value.timeSpec() == Qt::TimeZone)
            kind = OffsetDate;
        // The instant is stored as milliseconds since the epoch in UTC; the offset is seconds east
        // of UTC, e.g. 7200 for +02:00, and only OffsetDate uses it when reading.
        m_stream << kind << qint64(value.toMSecsSinceEpoch()) << qint32(value.offsetFromUtc());
    }

    QDataStream m_stream;
    int m_items = 0;
};

class Reader
{
public:
    // m_data is a reference used by remaining(), so the array must outlive the Reader, as it does
    // inside unarchive().
    explicit Reader(const QByteArray& data)
        : m_data(data)
        , m_stream(data)
    {
        m_stream.setVersion(QDataStream::Qt_6_4);
    }

    bool header()
    {
        char magic[sizeof kMagic];
        if (m_stream.readRawData(magic, sizeof magic) != sizeof magic
            || memcmp(magic, kMagic, sizeof magic) != 0)
            return false;
        quint16 version = 0;
        m_stream >> version;
        return ok() && version == kVersion;
    }

    std::optional<QVariant> read(int depth)
    {
        // The same limits as Writer::write, so anything archive() wrote passes, and input claiming
        // more values stops here.
        if (depth > KeyedArchive::kMaxDepth || ++m_items > KeyedArchive::kMaxItems)
            return std::nullopt;
        quint8 tag = 0;
        m_stream >> tag;
        if (!ok())
            return std::nullopt;
        switch (tag) {
        case Null:
            return QVariant();
        case Bool: {
            quint8 b = 0;
            m_stream >> b;
            // Only 0 and 1 are accepted, so a corrupt byte is rejected rather than read as true.
            if (!ok() || b > 1)
                return std::nullopt;
            return QVariant(b == 1);
        }
        case Int:
            return number<qint32, int>();
        case UInt:
            return number<quint32, uint>();
        case Int64:
            return number<qint64, qlonglong>();
        case UInt64:
            return number<quint64, qulonglong>();
        case Double:
            return number<double, double>();
        case String: {
            auto text = string();
            return text ? std::optional<QVariant>(*text) : std::nullopt;
        }
        case Bytes: {
            auto data = bytes();
            return data ? std::optional<QVariant>(*data) : std::nullopt;
        }
        case Date:
            return date();
        case Url: {
            auto data = bytes();
            if (!data)
                return std::nullopt;
            // Whatever QUrl::fromEncoded makes of the bytes is returned; the read itself does not
            // fail on a malformed URL.
            return QVariant(QUrl::fromEncoded(*data, QUrl::StrictMode));
        }
        case StringList: {
            // A count of 1000 with 20 bytes left fails at once, before any element is read.
            auto count = length();
            if (!count)
                return std::nullopt;
            QStringList list;
            for (quint32 i = 0; i < *count; ++i) {
                auto text = string();
                if (!text || ++m_items > KeyedArchive::kMaxItems)
                    return std::nullopt;
                list.append(*text);
            }
            return QVariant(list);
        }
        case List: {
            auto count = length();
            if (!count)
                return std::nullopt;
            QVariantList list;
            for (quint32 i = 0; i < *count; ++i) {
                auto item = read(depth + 1);
                if (!item)
                    return std::nullopt;
                list.append(*item);
            }
            return QVariant(list);
        }
        case Map: {
            auto map = readMapBody(depth);
            return map ? std::optional<QVariant>(*map) : std::nullopt;
        }
        default:
            return std::nullopt;
        }
    }

    // The count-prefixed key/value pairs that follow a Map tag. insert() overwrites a repeated
    // key, so the map may end up with fewer entries than its count.
    std::optional<QVariantMap> readMapBody(int depth)
    {
        auto count = length();
        if (!count)
            return std::nullopt;
        QVariantMap map;
        for (quint32 i = 0; i < *count; ++i) {
            auto key = string();
            if (!key)
                return std::nullopt;
            auto value = read(depth + 1);
            if (!value)
                return std::nullopt;
            map.insert(*key, *value);
        }
        return map;
    }

    bool atEnd() const { return m_stream.atEnd(); }
    bool ok() const { return m_stream.status() == QDataStream::Ok; }

    // Reads the root tag outside read(), so the root is not counted; 0xFF matches no Tag, so a
    // failed read never compares equal to Map.
    quint8 tag()
    {
        quint8 t = 0xFF;
        m_stream >> t;
        return ok() ? t : 0xFF;
    }

private:
    // Bytes not yet read, measured from the buffer device's position.
    qint64 remaining() const { return m_data.size() - m_stream.device()->pos(); }

    template <typename Stored, typename Value> std::optional<QVariant> number()
    {
        Stored n {};
        m_stream >> n;
        if (!ok())
            return std::nullopt;
        // fromValue keeps the exact type, so an Int64 reads back as qlonglong even when its value
        // is small.
        return QVariant::fromValue(static_cast<Value>(n));
    }

    // A count of items or bytes; each needs at least one byte, so a count
    // larger than the rest of the input is malformed and never allocated.
    std::optional<quint32> length()
    {
        quint32 n = 0;
        m_stream >> n;
        if (!ok() || qint64(n) > remaining())
            return std::nullopt;
        return n;
    }

    std::optional<QByteArray> bytes()
    {
        auto n = length();
        if (!n)
            return std::nullopt;
        // The count is already bounded by the remaining input, so this allocation is at most the
        // data's size; the bytes are overwritten at once, so they need no initialising.
        QByteArray data(static_cast<qsizetype>(*n), Qt::Uninitialized);
        if (m_stream.readRawData(data.data(), static_cast<int>(*n)) != static_cast<int>(*n))
            return std::nullopt;
        return data;
    }

    std::optional<QString> string()
    {
        auto data = bytes();
        if (!data)
            return std::nullopt;
        // Invalid UTF-8 does not fail the read; QString::fromUtf8 puts replacement characters in
        // its place.
        return QString::fromUtf8(*data);
    }

    std::optional<QVariant> date()
    {
        quint8 kind = 0;
        qint64 ms = 0;
        qint32 offset = 0;
        m_stream >> kind >> ms >> offset;
        if (!ok())
            return std::nullopt;
        switch (kind) {
        case InvalidDate:
            return QVariant(QDateTime());
        case UtcDate:
            return QVariant(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
        case OffsetDate:
            // Offsets beyond ±14 hours, ±50400 seconds, are rejected.
            if (offset < -14 * 3600 || offset > 14 * 3600)
                return std::nullopt;
            return QVariant(QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offset));
        case LocalDate:
            // Rebuilt in the reading machine's local zone and the stored offset is ignored: the
            // instant is the same, the wall-clock time may differ.
            return QVariant(QDateTime::fromMSecsSinceEpoch(ms));
        default:
            return std::nullopt;
        }
    }

    const QByteArray& m_data;
    QDataStream m_stream;
    int m_items = 0;
};

} // namespace

QByteArray KeyedArchive::archive(const QVariantMap& record)
{
    QByteArray out;
    Writer writer(&out);
    writer.header();
    // The size limit is checked only after encoding, so an oversized record is written whole
    // before it is dropped; a failed write leaves a partial buffer, which is discarded too.
    if (!writer.map(record, 0) || out.size() > kMaxBytes)
        return QByteArray();
    return out;
}

std::optional<QVariantMap> KeyedArchive::unarchive(const QByteArray& data)
{
    // Checked before any parsing, so an oversized input costs nothing to refuse.
    if (data.size() > kMaxBytes)
        return std::nullopt;
    Reader reader(data);
    if (!reader.header() || reader.tag() != Map)
        return std::nullopt;
    auto map = reader.readMapBody(0);
    // atEnd() rejects trailing bytes: an archive followed by anything else is not accepted.
    if (!map || !reader.ok() || !reader.atEnd())
        return std::nullopt;
    return map;
}

} // namespace platform
