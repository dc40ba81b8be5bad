#include "PictureMetadata.h"

#include <algorithm>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <exiv2/exiv2.hpp>
#include <zlib.h>

#include <QColorSpace>
#include <QCryptographicHash>
#include <QSet>

#include "foundation/Log.h"

namespace {

constexpr const char* kXmpNoteNamespace = "http://ns.adobe.com/xmp/note/";
constexpr const char* kHasExtendedXmp = "Xmp.xmpNote.HasExtendedXMP";
// An extended XMP segment: this name and its NUL, the 32-character GUID of
// the whole extension (the MD5 of its bytes), its full length and this
// piece's offset (both 32 bits, big-endian), then the piece.
const QByteArray kExtendedXmpName = QByteArrayLiteral("http://ns.adobe.com/xmp/extension/") + '\0';
constexpr int kGuidLength = 32;
constexpr int kExtendedHeaderLength = 35 + kGuidLength + 4 + 4;
// The piece a segment carries, as the XMP toolkit writes them.
constexpr int kExtendedPieceLength = 65400;
// A JPEG segment holds 65533 bytes; the standard XMP segment spends 29 of
// them on its name. Kept a little below, for what exiv2 adds.
constexpr std::size_t kStandardXmpLimit = 65000;
constexpr uint16_t kXmpFormat = Exiv2::XmpParser::useCompactFormat | Exiv2::XmpParser::omitAllFormatting;
constexpr uchar kApp1 = 0xe1;

quint32 bigEndian32(const QByteArray& bytes, qsizetype at)
{
    return quint32(uchar(bytes[at])) << 24 | quint32(uchar(bytes[at + 1])) << 16
        | quint32(uchar(bytes[at + 2])) << 8 | quint32(uchar(bytes[at + 3]));
}

void appendBigEndian(QByteArray& bytes, quint32 value, int length)
{
    for (int shift = (length - 1) * 8; shift >= 0; shift -= 8)
        bytes += char((value >> shift) & 0xff);
}

// Calls `segment(marker, start, payloadOffset, payloadLength)` for each
// segment of a JPEG before its scan (`start`: where the marker is) until it
// answers false; a segment that runs past the data ends the walk.
template <typename Visit> void forEachJpegSegment(const QByteArray& jpeg, Visit segment)
{
    if (!jpeg.startsWith("\xff\xd8"))
        return;
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xff) {
        const uchar marker = uchar(jpeg[at + 1]);
        if (marker == 0xff) {
            ++at; // fill byte
            continue;
        }
        if (marker == 0xda || marker == 0xd9)
            return;
        const qsizetype length = (qsizetype(uchar(jpeg[at + 2])) << 8) | uchar(jpeg[at + 3]);
        if (length < 2 || at + 2 + length > jpeg.size())
            return;
        if (!segment(marker, at, at + 4, length - 2))
            return;
        at += 2 + length;
    }
}

// The extended XMP a JPEG carries for the GUID its standard XMP names;
// empty when a piece is missing or claims more than the file holds.
QByteArray extendedXmpOf(const QByteArray& jpeg, const QByteArray& guid)
{
    QByteArray whole;
    qint64 gathered = 0;
    QSet<quint32> offsets;
    forEachJpegSegment(jpeg, [&](uchar marker, qsizetype, qsizetype payload, qsizetype length) {
        if (marker != kApp1 || length < kExtendedHeaderLength
            || jpeg.mid(payload, kExtendedXmpName.size()) != kExtendedXmpName
            || jpeg.mid(payload + kExtendedXmpName.size(), kGuidLength) != guid)
            return true;
        const qsizetype header = payload + kExtendedXmpName.size() + kGuidLength;
        const quint32 fullLength = bigEndian32(jpeg, header);
        const quint32 offset = bigEndian32(jpeg, header + 4);
        const qsizetype piece = length - kExtendedHeaderLength;
        if (fullLength > quint32(jpeg.size()) || qint64(offset) + piece > qint64(fullLength)
            || offsets.contains(offset))
            return true;
        if (whole.isEmpty())
            whole = QByteArray(qsizetype(fullLength), '\0');
        if (whole.size() != qsizetype(fullLength))
            return true;
        std::copy_n(jpeg.constData() + payload + kExtendedHeaderLength, piece, whole.data() + offset);
        offsets.insert(offset);
        gathered += piece;
        return true;
    });
    return gathered == whole.size() ? whole : QByteArray();
}

// The property a datum belongs to: its key up to a struct field or an
// array item ("Xmp.iptcExt.LocationCreated[1]/Iptc4xmpExt:City" is part of
// "Xmp.iptcExt.LocationCreated").
std::string propertyOf(const Exiv2::Xmpdatum& datum)
{
    const std::string key = datum.key();
    return key.substr(0, key.find_first_of("[/"));
}

std::string encodedXmp(const Exiv2::XmpData& xmp, uint16_t format = kXmpFormat)
{
    std::string packet;
    if (Exiv2::XmpParser::encode(packet, xmp, format) != 0)
        return {};
    return packet;
}

// XMP too large for one JPEG segment, parted: the standard packet keeps
// the smaller properties and names the extension by its GUID; the largest
// ones go to the extension. None when even the rest is too large.
struct PartedXmp
{
    std::string standard;
    QByteArray extended;
    QByteArray guid;
};

std::optional<PartedXmp> partedXmp(const Exiv2::XmpData& xmp)
{
    std::map<std::string, long> sizes;
    for (const Exiv2::Xmpdatum& datum : xmp)
        sizes[propertyOf(datum)] += long(datum.key().size()) + datum.size();
    std::vector<std::pair<std::string, long>> largestFirst(sizes.begin(), sizes.end());
    std::stable_sort(largestFirst.begin(), largestFirst.end(),
        [](const auto& a, const auto& b) { return a.second > b.second; });
    Exiv2::XmpData standard = xmp;
    Exiv2::XmpData extension;
    const std::string placeholder(kGuidLength, '0');
    standard[kHasExtendedXmp] = placeholder;
    for (const auto& [property, size] : largestFirst) {
        if (property == kHasExtendedXmp)
            continue;
        for (auto datum = standard.begin(); datum != standard.end();) {
            if (propertyOf(*datum) == property) {
                extension.add(*datum);
                datum = standard.erase(datum);
            } else {
                ++datum;
            }
        }
        const std::string packet = encodedXmp(standard);
        if (packet.empty())
            return std::nullopt;
        if (packet.size() <= kStandardXmpLimit)
            break;
    }
    PartedXmp parted;
    const std::string extended = encodedXmp(extension, kXmpFormat | Exiv2::XmpParser::omitPacketWrapper);
    if (extended.empty())
        return std::nullopt;
    parted.extended = QByteArray(extended.data(), qsizetype(extended.size()));
    parted.guid = QCryptographicHash::hash(parted.extended, QCryptographicHash::Md5).toHex().toUpper();
    standard[kHasExtendedXmp] = parted.guid.toStdString();
    parted.standard = encodedXmp(standard);
    if (parted.standard.empty() || parted.standard.size() > kStandardXmpLimit)
        return std::nullopt;
    return parted;
}

// `jpeg` with the extension's segments after its standard XMP segment.
QByteArray withExtendedXmp(const QByteArray& jpeg, const PartedXmp& parted)
{
    static const QByteArray standardName = QByteArrayLiteral("http://ns.adobe.com/xap/1.0/") + '\0';
    qsizetype insertAt = -1;
    forEachJpegSegment(jpeg, [&](uchar marker, qsizetype, qsizetype payload, qsizetype length) {
        if (marker == kApp1 && length >= standardName.size()
            && jpeg.mid(payload, standardName.size()) == standardName) {
            insertAt = payload + length;
            return false;
        }
        return true;
    });
    if (insertAt < 0)
        return {};
    QByteArray segments;
    const qsizetype total = parted.extended.size();
    for (qsizetype offset = 0; offset < total; offset += kExtendedPieceLength) {
        const qsizetype piece = std::min<qsizetype>(kExtendedPieceLength, total - offset);
        segments += "\xff\xe1";
        appendBigEndian(segments, quint32(2 + kExtendedHeaderLength + piece), 2);
        segments += kExtendedXmpName;
        segments += parted.guid;
        appendBigEndian(segments, quint32(total), 4);
        appendBigEndian(segments, quint32(offset), 4);
        segments += parted.extended.mid(offset, piece);
    }
    return jpeg.left(insertAt) + segments + jpeg.mid(insertAt);
}

// `png` with a keyword given to an ICC profile chunk that has none, which
// libpng refuses (exiv2 writes a profile it did not read from the file so).
QByteArray withNamedProfileChunk(const QByteArray& png)
{
    static const QByteArray kKeyword = QByteArrayLiteral("ICC profile");
    qsizetype at = 8; // the signature
    while (at + 12 <= png.size()) {
        const qsizetype length = qsizetype(bigEndian32(png, at));
        if (length > png.size() - at - 12)
            break;
        const QByteArray type = png.mid(at + 4, 4);
        if (type == "IDAT" || type == "IEND")
            break;
        if (type == "iCCP" && length > 0 && png[at + 8] == '\0') {
            const QByteArray data = kKeyword + png.mid(at + 8, length);
            QByteArray chunk;
            appendBigEndian(chunk, quint32(data.size()), 4);
            chunk += type + data;
            const QByteArray checked = type + data;
            appendBigEndian(chunk,
                quint32(crc32(0, reinterpret_cast<const Bytef*>(checked.constData()), uInt(checked.size()))),
                4);
            return png.left(at) + chunk + png.mid(at + 12 + length);
        }
        at += 12 + length;
    }
    return png;
}

// The colour space an ICC profile describes (its header's bytes 16 to 19).
QByteArray profileColourSpace(const QByteArray& icc)
{
    return icc.mid(16, 4);
}

// The XMP toolkit is set up once and, not being thread-safe itself, used
// under one lock (pictures are read on several queues); exiv2's own messages
// go to our log.
void initializeExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        static std::recursive_mutex xmpMutex;
        Exiv2::XmpParser::initialize([](void*, bool lock) { lock ? xmpMutex.lock() : xmpMutex.unlock(); });
        // Extended XMP is announced in this namespace.
        Exiv2::XmpProperties::registerNs(kXmpNoteNamespace, "xmpNote");
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::error);
        Exiv2::LogMsg::setHandler([](int, const char* message) {
            qCWarning(lcDocument).noquote() << "picture metadata:" << QString::fromUtf8(message).trimmed();
        });
    });
}

const Exiv2::byte* bytesOf(const QByteArray& data)
{
    return reinterpret_cast<const Exiv2::byte*>(data.constData());
}

// Sets `key` to `value` where the data already has it.
template <typename Data, typename Key>
void replaceIfPresent(Data& data, const Key& key, const Exiv2::Value& value)
{
    const auto found = data.findKey(key);
    if (found != data.end())
        found->setValue(&value);
}

} // namespace

PictureMetadata PictureMetadata::read(const QByteArray& encoded, bool orientationApplied)
{
    initializeExiv2();
    PictureMetadata metadata;
    metadata.m_orientationApplied = orientationApplied;
    try {
        // Formats without metadata here (GIF, BMP) are no failure.
        if (Exiv2::ImageFactory::getType(bytesOf(encoded), long(encoded.size())) == Exiv2::ImageType::none)
            return metadata;
        const Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(bytesOf(encoded), long(encoded.size()));
        if (!image.get())
            return metadata;
        image->readMetadata();
        if (!image->exifData().empty()) {
            Exiv2::Blob blob;
            Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, image->exifData());
            metadata.m_exif = QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
        }
        const std::string& xmp = image->xmpPacket();
        metadata.m_xmp = QByteArray(xmp.data(), qsizetype(xmp.size()));
        // A JPEG's XMP may go on in extended XMP segments, which exiv2
        // leaves unread: their properties join the others.
        Exiv2::XmpData standard = image->xmpData();
        const auto announced = standard.findKey(Exiv2::XmpKey(kHasExtendedXmp));
        if (image->imageType() == Exiv2::ImageType::jpeg && announced != standard.end()) {
            const QByteArray extended
                = extendedXmpOf(encoded, QByteArray::fromStdString(announced->toString()));
            Exiv2::XmpData extension;
            if (!extended.isEmpty() && Exiv2::XmpParser::decode(extension, extended.toStdString()) == 0) {
                standard.erase(announced);
                for (const Exiv2::Xmpdatum& datum : extension) {
                    if (standard.findKey(Exiv2::XmpKey(datum.key())) == standard.end())
                        standard.add(datum);
                }
                const std::string whole = encodedXmp(standard);
                if (!whole.empty())
                    metadata.m_xmp = QByteArray::fromStdString(whole);
            }
        }
        if (image->iccProfileDefined()) {
            const Exiv2::DataBuf* icc = image->iccProfile();
            metadata.m_icc = QByteArray(reinterpret_cast<const char*>(icc->pData_), qsizetype(icc->size_));
        }
    } catch (const std::exception& error) {
        // A picture whose metadata cannot be read is still a picture.
        qCWarning(lcDocument).noquote() << "picture metadata not read:" << error.what();
        return PictureMetadata();
    }
    return metadata;
}

void PictureMetadata::matchProfileTo(const QColorSpace& space)
{
    const QByteArray kind = profileColourSpace(m_icc);
    if (m_icc.isEmpty() || kind == "RGB " || kind == "GRAY")
        return;
    m_icc = space.isValid() ? space.iccProfile() : QByteArray();
}

QByteArray PictureMetadata::writtenInto(const QByteArray& encoded, QSize size, QStringList* leftOut) const
{
    if (leftOut)
        leftOut->clear();
    if (isEmpty() || encoded.isEmpty())
        return encoded;
    initializeExiv2();
    const int present
        = (m_exif.isEmpty() ? 0 : Exif) | (m_xmp.isEmpty() ? 0 : Xmp) | (m_icc.isEmpty() ? 0 : Icc);
    if (std::optional<QByteArray> whole = writtenWith(encoded, size, present))
        return *whole;
    // Some block cannot be carried (one larger than the form holds): each of
    // the others still is.
    QByteArray result = encoded;
    int kept = 0;
    const std::pair<Block, const char*> blocks[] = {{Exif, "EXIF"}, {Icc, "colour profile"}, {Xmp, "XMP"}};
    for (const auto& [block, name] : blocks) {
        if (!(present & block))
            continue;
        if (std::optional<QByteArray> written = writtenWith(encoded, size, kept | block)) {
            kept |= block;
            result = *written;
        } else if (leftOut) {
            *leftOut << QString::fromLatin1(name);
        }
    }
    return result;
}

std::optional<QByteArray> PictureMetadata::writtenWith(
    const QByteArray& encoded, QSize size, int blocks) const
{
    try {
        const Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(bytesOf(encoded), long(encoded.size()));
        if (!image.get())
            return std::nullopt;
        image->readMetadata();
        if (blocks & Exif) {
            Exiv2::ExifData exif;
            Exiv2::ExifParser::decode(exif, bytesOf(m_exif), uint32_t(m_exif.size()));
            // The old thumbnail shows the pixels as they were stored, which
            // the new orientation no longer describes.
            Exiv2::ExifThumb(exif).erase();
            if (m_orientationApplied)
                replaceIfPresent(exif, Exiv2::ExifKey("Exif.Image.Orientation"), Exiv2::UShortValue(1));
            replaceIfPresent(exif, Exiv2::ExifKey("Exif.Photo.PixelXDimension"),
                Exiv2::ULongValue(uint32_t(size.width())));
            replaceIfPresent(exif, Exiv2::ExifKey("Exif.Photo.PixelYDimension"),
                Exiv2::ULongValue(uint32_t(size.height())));
            image->setExifData(exif);
        }
        std::optional<PartedXmp> parted;
        if (blocks & Xmp) {
            Exiv2::XmpData xmp;
            if (Exiv2::XmpParser::decode(xmp, m_xmp.toStdString()) != 0)
                return std::nullopt;
            if (m_orientationApplied)
                replaceIfPresent(xmp, Exiv2::XmpKey("Xmp.tiff.Orientation"), Exiv2::XmpTextValue("1"));
            const auto stale = xmp.findKey(Exiv2::XmpKey(kHasExtendedXmp));
            if (stale != xmp.end())
                xmp.erase(stale);
            const std::string packet = encodedXmp(xmp);
            if (packet.empty())
                return std::nullopt;
            if (image->imageType() == Exiv2::ImageType::jpeg && packet.size() > kStandardXmpLimit) {
                parted = partedXmp(xmp);
                if (!parted)
                    return std::nullopt;
                image->setXmpPacket(parted->standard);
            } else {
                image->setXmpPacket(packet);
            }
            image->writeXmpFromPacket(true);
        }
        if (blocks & Icc) {
            Exiv2::DataBuf icc(bytesOf(m_icc), long(m_icc.size()));
            image->setIccProfile(icc, false);
        }
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        if (io.open() != 0)
            return std::nullopt;
        const long written = io.size();
        QByteArray result(qsizetype(written), Qt::Uninitialized);
        const long read = io.read(reinterpret_cast<Exiv2::byte*>(result.data()), written);
        io.close();
        if (read != written)
            return std::nullopt;
        if (image->imageType() == Exiv2::ImageType::png && (blocks & Icc))
            result = withNamedProfileChunk(result);
        if (parted) {
            result = withExtendedXmp(result, *parted);
            if (result.isEmpty())
                return std::nullopt;
        }
        return result;
    } catch (const std::exception& error) {
        qCWarning(lcDocument).noquote() << "picture metadata not written:" << error.what();
        return std::nullopt;
    }
}
