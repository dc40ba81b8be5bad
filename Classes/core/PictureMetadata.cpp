#include "PictureMetadata.h"

#include <exception>
#include <mutex>
#include <string>

#include <exiv2/exiv2.hpp>

#include "foundation/Log.h"

namespace {

// The XMP toolkit is set up once and, not being thread-safe itself, used
// under one lock (pictures are read on several queues); exiv2's own messages
// go to our log.
void initializeExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        static std::recursive_mutex xmpMutex;
        Exiv2::XmpParser::initialize([](void*, bool lock) { lock ? xmpMutex.lock() : xmpMutex.unlock(); });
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

QByteArray PictureMetadata::writtenInto(const QByteArray& encoded, QSize size) const
{
    if (isEmpty() || encoded.isEmpty())
        return encoded;
    initializeExiv2();
    try {
        const Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(bytesOf(encoded), long(encoded.size()));
        if (!image.get())
            return encoded;
        image->readMetadata();
        if (!m_exif.isEmpty()) {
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
        if (!m_xmp.isEmpty()) {
            Exiv2::XmpData xmp;
            if (Exiv2::XmpParser::decode(xmp, m_xmp.toStdString()) == 0) {
                if (m_orientationApplied)
                    replaceIfPresent(xmp, Exiv2::XmpKey("Xmp.tiff.Orientation"), Exiv2::XmpTextValue("1"));
                image->setXmpData(xmp);
            }
        }
        if (!m_icc.isEmpty()) {
            Exiv2::DataBuf icc(bytesOf(m_icc), long(m_icc.size()));
            image->setIccProfile(icc, false);
        }
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        if (io.open() != 0)
            return encoded;
        const long written = io.size();
        QByteArray result(qsizetype(written), Qt::Uninitialized);
        const long read = io.read(reinterpret_cast<Exiv2::byte*>(result.data()), written);
        io.close();
        return read == written ? result : encoded;
    } catch (const std::exception& error) {
        qCWarning(lcDocument).noquote() << "picture metadata not written:" << error.what();
        return encoded;
    }
}
