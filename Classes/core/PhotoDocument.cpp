#include "PhotoDocument.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <jpeglib.h>
#include <lcms2.h>

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QScreen>

#include "core/PhotoThumbnailDocument.h"
#include "foundation/Log.h"

std::shared_ptr<Document> PhotoDocument::makeDocumentOfSameClass(const QUrl& url) const
{
    return std::make_shared<PhotoDocument>(url);
}

QString PhotoDocument::preferredExtension() const
{
    return QStringLiteral("jpg");
}

PhotoDocument::PhotoDocument(const QUrl& fileUrl)
    : Document(fileUrl)
{
    m_thumbnail = std::make_shared<PhotoThumbnailDocument>(
        QUrl::fromLocalFile(thumbnailCompanionPath(fileUrl.toLocalFile())));
    m_thumbnail->setPhotoDocument(this);
}

PhotoDocument::~PhotoDocument()
{
    m_thumbnail->setPhotoDocument(nullptr);
}

QImage PhotoDocument::image() const
{
    std::lock_guard lock(m_imageMutex);
    return m_image;
}

void PhotoDocument::setImage(const QImage& image)
{
    std::lock_guard lock(m_imageMutex);
    m_image = image;
    m_unreadableReason.clear();
    m_reducedFrom.clear();
    m_metadata = PictureMetadata();
}

void PhotoDocument::takePictureOf(const PhotoDocument& other)
{
    if (&other == this)
        return;
    std::scoped_lock lock(m_imageMutex, other.m_imageMutex);
    m_image = other.m_image;
    m_unreadableReason.clear();
    m_reducedFrom = other.m_reducedFrom;
    m_metadata = other.m_metadata;
    m_metadataLeftOut = other.m_metadataLeftOut;
}

QByteArray PhotoDocument::withFileMetadata(const QByteArray& encoded, QSize size, QStringList* leftOut) const
{
    PictureMetadata metadata;
    {
        std::lock_guard lock(m_imageMutex);
        metadata = m_metadata;
    }
    return metadata.writtenInto(encoded, size, leftOut);
}

QStringList PhotoDocument::takeMetadataLeftOut()
{
    std::shared_ptr<LeftOut> leftOut;
    {
        std::lock_guard lock(m_imageMutex);
        leftOut = m_metadataLeftOut;
    }
    std::lock_guard lock(leftOut->mutex);
    return std::exchange(leftOut->blocks, {});
}

QString PhotoDocument::unreadableReason() const
{
    std::lock_guard lock(m_imageMutex);
    return m_unreadableReason;
}

void PhotoDocument::setReadingWanted(bool wanted)
{
    m_readingStopped = !wanted;
}

bool PhotoDocument::isReadingWanted() const
{
    return !m_readingStopped;
}

QString PhotoDocument::thumbnailPath() const
{
    return thumbnailCompanionPath(filePath());
}

bool PhotoDocument::open(platform::Error* error)
{
    return openPicture(error) && openThumbnail(error);
}

bool PhotoDocument::openPicture(platform::Error* error)
{
    return Document::open(error);
}

bool PhotoDocument::openThumbnail(platform::Error*)
{
    if (m_thumbnail->open())
        return true;
    // A thumbnail that cannot be written (a read-only place, a full disk)
    // never stops the viewing.
    platform::Error thumbnailError;
    if (!m_thumbnail->save(QUrl::fromLocalFile(thumbnailPath()), SaveOperation::ForCreating, &thumbnailError))
        qCWarning(lcDocument).noquote()
            << "the picture opens without its thumbnail:" << thumbnailError.description;
    return true;
}

bool PhotoDocument::close(platform::Error* error)
{
    const bool pictureChanged = hasUnsavedChanges();
    if (!Document::close(error))
        return false;
    // The picture is saved: a thumbnail that cannot be written does not fail
    // the close; when the picture changed, a stale one is removed instead, so
    // the listing never shows a stale preview.
    platform::Error thumbnailError;
    bool written = true;
    if (m_thumbnail->documentState() == Normal) {
        if (pictureChanged)
            m_thumbnail->updateChangeCount(ChangeKind::Done);
        written = m_thumbnail->close(&thumbnailError);
    } else {
        written = m_thumbnail->save(
            QUrl::fromLocalFile(thumbnailPath()), SaveOperation::ForCreating, &thumbnailError);
        m_thumbnail->close();
    }
    if (!written) {
        qCWarning(lcDocument).noquote() << "the thumbnail was not written:" << thumbnailError.description;
        if (pictureChanged)
            QFile::remove(thumbnailPath());
    }
    return true;
}

void PhotoDocument::reopenAfterFailedClose()
{
    Document::reopenAfterFailedClose();
    m_thumbnail->reopenAfterFailedClose();
}

void PhotoDocument::closeWithCompletionHandler(CompletionHandler handler)
{
    closeOnDocumentQueue(std::move(handler));
}

namespace {
// Qt's own allocation limit (128 MB) refuses photos from about 32
// megapixels. Formats that cannot decode reduced (PNG) still need the whole
// picture in memory once; this bound takes a 20000 x 20000 colour scan.
constexpr int kDecodeAllocationLimitMb = 2048;
// Pictures up to this many bytes decoded are kept whole, so that zooming in
// shows every pixel.
constexpr qint64 kWholeDecodeBytes = 128LL * 1024 * 1024;
// The least side a reduced picture keeps, whatever the screens.
constexpr int kSmallestShownSide = 2048;
// Huffman-coded JPEG data takes at least one bit for each 8 x 8 block of
// the first component: a file holds at most this many pixels per byte.
constexpr qint64 kJpegPixelsPerByte = 8 * 64;
} // namespace

int PhotoDocument::largestShownSide()
{
    int side = kSmallestShownSide;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        for (const QScreen* screen : QGuiApplication::screens()) {
            const QSize pixels = screen->size() * screen->devicePixelRatio();
            side = qMax(side, 2 * qMax(pixels.width(), pixels.height()));
        }
    }
    return side;
}

namespace {

struct JpegErrorManager
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void leaveJpegDecode(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->jump, 1);
}

// Warnings (a file cut short) are decoded past, as Qt's reader does.
void ignoreJpegMessage(j_common_ptr) { }

enum class JpegDecode { Done, Stopped, Failed, NotHandled };

// A decompression of `bytes`, whose errors jump back to the step that met
// them (leaveJpegDecode), destroyed with this.
struct JpegSource
{
    explicit JpegSource(const QByteArray& bytes)
    {
        info.err = jpeg_std_error(&error.manager);
        error.manager.error_exit = leaveJpegDecode;
        error.manager.output_message = ignoreJpegMessage;
        error.manager.emit_message = [](j_common_ptr, int) {};
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
    }
    ~JpegSource() { jpeg_destroy_decompress(&info); }
    JpegSource(const JpegSource&) = delete;
    JpegSource& operator=(const JpegSource&) = delete;

    jpeg_decompress_struct info {};
    JpegErrorManager error {};
};

// CMYK rows made RGB32 through the file's own profile, to sRGB, as
// colour-managed readers show them by default (relative colorimetric).
class CmykToSrgb
{
public:
    // None when `icc` is no CMYK profile Little CMS can use. `inverted`:
    // the samples are stored inverted (an Adobe marker says so).
    static std::unique_ptr<CmykToSrgb> make(const QByteArray& icc, bool inverted)
    {
        cmsHPROFILE input = cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size()));
        if (!input)
            return nullptr;
        cmsHTRANSFORM transform = nullptr;
        if (cmsGetColorSpace(input) == cmsSigCmykData) {
            cmsHPROFILE srgb = cmsCreate_sRGBProfile();
            constexpr cmsUInt32Number kRgb32 = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? TYPE_BGRA_8 : TYPE_ARGB_8;
            transform = cmsCreateTransform(input, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, srgb, kRgb32,
                INTENT_RELATIVE_COLORIMETRIC, 0);
            cmsCloseProfile(srgb);
        }
        cmsCloseProfile(input);
        return transform ? std::unique_ptr<CmykToSrgb>(new CmykToSrgb(transform)) : nullptr;
    }
    ~CmykToSrgb() { cmsDeleteTransform(m_transform); }
    CmykToSrgb(const CmykToSrgb&) = delete;
    CmykToSrgb& operator=(const CmykToSrgb&) = delete;

    // `pixels` CMYK samples into opaque RGB32 pixels.
    void convert(const uchar* cmyk, uchar* rgb32, JDIMENSION pixels) const
    {
        std::memset(rgb32, 0xff, size_t(pixels) * 4); // the alpha the transform leaves
        cmsDoTransform(m_transform, cmyk, rgb32, pixels);
    }

private:
    explicit CmykToSrgb(cmsHTRANSFORM transform)
        : m_transform(transform)
    {
    }
    cmsHTRANSFORM m_transform;
};

bool isCmyk(const jpeg_decompress_struct& info)
{
    return info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
}

// Reads the header of `info`; false when it can't be read.
bool readJpegHeader(jpeg_decompress_struct& info, JpegErrorManager& error)
{
    if (setjmp(error.jump))
        return false;
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xffff);
    jpeg_read_header(&info, TRUE);
    return true;
}

// The ICC profile of a JPEG whose header was read (to be freed), or none.
bool readJpegProfile(
    jpeg_decompress_struct& info, JpegErrorManager& error, JOCTET** profile, unsigned int* length)
{
    if (setjmp(error.jump))
        return false;
    return jpeg_read_icc_profile(&info, profile, length);
}

QByteArray jpegProfile(jpeg_decompress_struct& info, JpegErrorManager& error)
{
    JOCTET* profile = nullptr;
    unsigned int length = 0;
    if (!readJpegProfile(info, error, &profile, &length))
        return {};
    QByteArray bytes(reinterpret_cast<const char*>(profile), qsizetype(length));
    std::free(profile);
    return bytes;
}

// Whether the data of `info` can hold the picture its header claims. Data
// coded arithmetically has no such floor.
bool holdsClaimedPicture(const jpeg_decompress_struct& info, qint64 fileBytes)
{
    const qint64 blocks = (qint64(info.image_width) + 7) / 8 * ((qint64(info.image_height) + 7) / 8);
    return info.arith_code || blocks * 64 <= fileBytes * kJpegPixelsPerByte;
}

// Reads the rows of a decompression started at more than twice `side`
// into `image`, nearest rows and columns to at most `side` on the longer
// side: a header may claim 65500 x 65500 pixels, which even libjpeg's
// least reduction (1/8) leaves larger than a screen can use. Memory beyond
// the picture: one row, from libjpeg's pool.
void readRowsReduced(
    jpeg_decompress_struct& info, const CmykToSrgb* cmyk, const std::atomic<bool>* stop, QImage& image)
{
    const JDIMENSION width = info.output_width;
    const JDIMENSION height = info.output_height;
    const int components = cmyk ? 4 : info.output_components;
    uchar* const bits = image.bits();
    const qsizetype bytesPerLine = image.bytesPerLine();
    const int targetWidth = image.width();
    const int targetHeight = image.height();
    const auto j = reinterpret_cast<j_common_ptr>(&info);
    JSAMPARRAY row = (*info.mem->alloc_sarray)(j, JPOOL_IMAGE, width * JDIMENSION(components), 1);
    JSAMPARRAY read = cmyk ? (*info.mem->alloc_sarray)(j, JPOOL_IMAGE, width * 4, 1) : row;
    int target = 0;
    while (info.output_scanline < height && target < targetHeight) {
        if (stop && stop->load(std::memory_order_relaxed))
            return;
        const JDIMENSION source = info.output_scanline;
        jpeg_read_scanlines(&info, read, 1);
        if (cmyk)
            cmyk->convert(read[0], row[0], width);
        // The target rows whose centre falls on this source row.
        while (target < targetHeight
            && (qint64(target) * 2 + 1) * height / (qint64(targetHeight) * 2) == source) {
            uchar* out = bits + target * bytesPerLine;
            for (int x = 0; x < targetWidth; ++x) {
                const qint64 from = (qint64(x) * 2 + 1) * width / (qint64(targetWidth) * 2);
                std::memcpy(out + x * components, row[0] + from * components, size_t(components));
            }
            ++target;
        }
    }
}

// Reads the rows of `info` into `image`, the least power-of-two reduction
// that keeps `reducedSide` on the longer side when it is above 0; checks
// `stop` between bands of rows. Only trivially destroyed locals live here,
// for the error jump.
// `cmyk`: how the rows of a CMYK JPEG are made RGB.
JpegDecode readJpegRows(jpeg_decompress_struct& info, JpegErrorManager& error, int reducedSide,
    const CmykToSrgb* cmyk, const std::atomic<bool>* stop, QImage& image, QByteArray& iccProfile)
{
    if (setjmp(error.jump))
        return JpegDecode::Failed;
    const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
    // CMYK without a profile to convert it through, and other rare spaces,
    // are left to Qt's reader.
    if (isCmyk(info) ? !cmyk
                     : !grey && info.jpeg_color_space != JCS_YCbCr && info.jpeg_color_space != JCS_RGB)
        return JpegDecode::NotHandled;
    // RGB32 pixels (0xffRRGGBB) as bytes in memory order.
    constexpr J_COLOR_SPACE kRgb32 = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRA : JCS_EXT_ARGB;
    info.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : kRgb32;
    const unsigned int longer = qMax(info.image_width, info.image_height);
    unsigned int denominator = 1;
    while (reducedSide > 0 && denominator < 8 && longer / (denominator * 2) >= unsigned(reducedSide))
        denominator *= 2;
    info.scale_num = 1;
    info.scale_denom = denominator;
    jpeg_start_decompress(&info);
    const unsigned int outputLonger = qMax(info.output_width, info.output_height);
    const bool reduceRows = reducedSide > 0 && outputLonger > 2 * unsigned(reducedSide);
    const QSize shown = reduceRows ? QSize(int(info.output_width), int(info.output_height))
                                         .scaled(reducedSide, reducedSide, Qt::KeepAspectRatio)
                                   : QSize(int(info.output_width), int(info.output_height));
    image = QImage(shown.expandedTo(QSize(1, 1)), grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (image.isNull()) {
        jpeg_abort_decompress(&info);
        return JpegDecode::NotHandled;
    }
    if (reduceRows) {
        readRowsReduced(info, cmyk, stop, image);
        if (stop && stop->load(std::memory_order_relaxed)) {
            jpeg_abort_decompress(&info);
            return JpegDecode::Stopped;
        }
    }
    uchar* const bits = image.bits();
    const qsizetype bytesPerLine = image.bytesPerLine();
    constexpr JDIMENSION kBand = 16;
    JSAMPROW rows[kBand];
    // CMYK samples are read into a band of their own, then converted.
    JSAMPARRAY cmykBand = cmyk && !reduceRows
        ? (*info.mem->alloc_sarray)(
            reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, info.output_width * 4, kBand)
        : nullptr;
    while (!reduceRows && info.output_scanline < info.output_height) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            jpeg_abort_decompress(&info);
            return JpegDecode::Stopped;
        }
        const JDIMENSION first = info.output_scanline;
        const JDIMENSION count = qMin(kBand, info.output_height - first);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = cmykBand ? cmykBand[i] : bits + (first + i) * bytesPerLine;
        const JDIMENSION read = jpeg_read_scanlines(&info, rows, count);
        for (JDIMENSION i = 0; cmykBand && i < read; ++i)
            cmyk->convert(cmykBand[i], bits + (first + i) * bytesPerLine, info.output_width);
    }
    // A CMYK picture's profile no longer describes its pixels.
    JOCTET* profile = nullptr;
    unsigned int profileLength = 0;
    if (!cmyk && jpeg_read_icc_profile(&info, &profile, &profileLength)) {
        iccProfile = QByteArray(reinterpret_cast<const char*>(profile), qsizetype(profileLength));
        std::free(profile);
    }
    if (info.density_unit == 1 || info.density_unit == 2) {
        const double perMeter = info.density_unit == 1 ? 100.0 / 2.54 : 100.0;
        image.setDotsPerMeterX(int(perMeter * info.X_density));
        image.setDotsPerMeterY(int(perMeter * info.Y_density));
    }
    // Rows below the last one a reduced picture uses are left unread.
    if (info.output_scanline < info.output_height)
        jpeg_abort_decompress(&info);
    else
        jpeg_finish_decompress(&info);
    return JpegDecode::Done;
}

// The picture turned as its EXIF orientation asks, as Qt's reader turns it.
QImage oriented(const QImage& image, QImageIOHandler::Transformations transformation)
{
    if (transformation == QImageIOHandler::TransformationNone)
        return image;
    if (transformation == QImageIOHandler::TransformationRotate270)
        return image.transformed(QTransform().rotate(270));
    QImage turned = image.mirrored(transformation.testFlag(QImageIOHandler::TransformationMirror),
        transformation.testFlag(QImageIOHandler::TransformationFlip));
    if (transformation.testFlag(QImageIOHandler::TransformationRotate90))
        turned = turned.transformed(QTransform().rotate(90));
    return turned;
}

// A JPEG decoded by libjpeg, as Qt's reader decodes it, but in bands that
// `stop` ends. Answers nullopt when Qt's reader is to decode it (and tell
// why it cannot).
std::optional<QImage> decodeJpeg(const QByteArray& bytes, QImageIOHandler::Transformations transformation,
    int reducedSide, const std::atomic<bool>* stop)
{
    QImage image;
    QByteArray iccProfile;
    JpegDecode result = JpegDecode::Failed;
    bool converted = false;
    {
        JpegSource source(bytes);
        if (readJpegHeader(source.info, source.error)) {
            std::unique_ptr<CmykToSrgb> cmyk;
            if (isCmyk(source.info))
                cmyk = CmykToSrgb::make(jpegProfile(source.info, source.error), source.info.saw_Adobe_marker);
            converted = cmyk != nullptr;
            result
                = readJpegRows(source.info, source.error, reducedSide, cmyk.get(), stop, image, iccProfile);
        }
    }
    switch (result) {
    case JpegDecode::Stopped:
        return QImage();
    case JpegDecode::Failed:
    case JpegDecode::NotHandled:
        return std::nullopt;
    case JpegDecode::Done:
        break;
    }
    if (converted)
        image.setColorSpace(QColorSpace::SRgb);
    else if (!iccProfile.isEmpty())
        image.setColorSpace(QColorSpace::fromIccProfile(iccProfile));
    return oriented(image, transformation);
}

} // namespace

QString PhotoDocument::claimRefusal(const QByteArray& bytes)
{
    if (!bytes.startsWith("\xff\xd8"))
        return {};
    JpegSource source(bytes);
    const bool holds
        = !readJpegHeader(source.info, source.error) || holdsClaimedPicture(source.info, bytes.size());
    const QSize claimed(int(source.info.image_width), int(source.info.image_height));
    if (holds)
        return {};
    return QStringLiteral("The picture claims %1 × %2 pixels, more than its %3 bytes can hold.")
        .arg(claimed.width())
        .arg(claimed.height())
        .arg(bytes.size());
}

QImage PhotoDocument::decodeImage(const QByteArray& bytes, QString* error, const std::atomic<bool>* stop)
{
    if (const QString refusal = claimRefusal(bytes); !refusal.isEmpty()) {
        if (error)
            *error = refusal;
        return {};
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kDecodeAllocationLimitMb);
    const QSize size = reader.size();
    const bool tooLarge = size.isValid() && qint64(size.width()) * size.height() * 4 > kWholeDecodeBytes;
    const int side = largestShownSide();
    std::optional<QImage> decoded;
    if (reader.format() == "jpeg" && size.isValid()) {
        // JPEG decodes reduced by itself, without the whole picture in memory.
        decoded = decodeJpeg(bytes, reader.transformation(), tooLarge ? side : 0, stop);
        if (!decoded && tooLarge)
            reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio));
    }
    QImage image = decoded ? *decoded : reader.read();
    if (image.isNull()) {
        if (error && !decoded)
            *error = reader.errorString();
        return image;
    }
    if (tooLarge && qMax(image.width(), image.height()) > side) {
        // Nearest pixels down to twice the size first: the smooth pass then
        // works on a small picture.
        const QSize target = image.size().scaled(side, side, Qt::KeepAspectRatio);
        if (image.width() > 2 * target.width())
            image = image.scaled(target * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

QImage PhotoDocument::readReducedPicture(int side) const
{
    QFile file(filePath());
    if (side <= 0 || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (!claimRefusal(bytes).isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (reader.format() != "jpeg" || !size.isValid() || qMax(size.width(), size.height()) / 2 < side)
        return {};
    return decodeJpeg(bytes, reader.transformation(), side, &m_readingStopped).value_or(QImage());
}

QByteArray PhotoDocument::encodeImage(const QImage& image, const QString& extension)
{
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const bool png = extension.compare(QLatin1String("png"), Qt::CaseInsensitive) == 0;
    QImageWriter writer(&buffer, png ? "png" : "jpeg");
    if (!png)
        writer.setQuality(90);
    if (!writer.write(image))
        return {};
    return bytes;
}

namespace {
std::mutex decodeStartHookMutex;
std::function<void(const PhotoDocument&)> decodeStartHook;
} // namespace

void PhotoDocument::setDecodeStartHookForTesting(std::function<void(const PhotoDocument&)> hook)
{
    std::lock_guard lock(decodeStartHookMutex);
    decodeStartHook = std::move(hook);
}

bool PhotoDocument::loadFromContents(const QByteArray& contents, const QString&, platform::Error* error)
{
    std::function<void(const PhotoDocument&)> hook;
    {
        std::lock_guard lock(decodeStartHookMutex);
        hook = decodeStartHook;
    }
    if (hook)
        hook(*this);
    QString reason;
    const QImage decoded = contents.isEmpty() ? QImage() : decodeImage(contents, &reason, &m_readingStopped);
    if (m_readingStopped)
        return platform::fail(
            error, ReadFailed, QStringLiteral("The reading of “%1” was stopped.").arg(localizedName()));
    std::lock_guard lock(m_imageMutex);
    m_image = decoded;
    m_unreadableReason.clear();
    if (!contents.isEmpty() && decoded.isNull())
        m_unreadableReason = reason.isEmpty() ? QStringLiteral("The file holds no picture.") : reason;
    m_reducedFrom.clear();
    m_metadata = PictureMetadata();
    if (!decoded.isNull()) {
        QBuffer buffer;
        buffer.setData(contents);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        const QSize stored = reader.size();
        if (stored.isValid()
            && stored.width() * qint64(stored.height()) > decoded.width() * qint64(decoded.height()))
            m_reducedFrom = contents;
        // decodeImage() turns the picture as the reader says.
        m_metadata
            = PictureMetadata::read(contents, reader.transformation() != QImageIOHandler::TransformationNone);
        m_metadata.matchProfileTo(decoded.colorSpace());
    }
    return true;
}

std::optional<QByteArray> PhotoDocument::contentsForType(const QString& typeName, platform::Error* error)
{
    QByteArray original;
    {
        std::lock_guard lock(m_imageMutex);
        // A file that holds no readable picture is never written over.
        if (!m_unreadableReason.isEmpty()) {
            platform::fail(error, WriteFailed,
                QStringLiteral("“%1” cannot be read, so it is not saved: %2")
                    .arg(localizedName(), m_unreadableReason));
            return std::nullopt;
        }
        original = m_reducedFrom;
    }
    const auto encoded = [this, &typeName](const QImage& picture) {
        QStringList leftOut;
        QByteArray bytes = withFileMetadata(encodeImage(picture, typeName), picture.size(), &leftOut);
        if (!leftOut.isEmpty()) {
            qCWarning(lcDocument).noquote() << "the picture was written without its" << leftOut.join(", ");
            std::shared_ptr<LeftOut> told;
            {
                std::lock_guard lock(m_imageMutex);
                told = m_metadataLeftOut;
            }
            std::lock_guard lock(told->mutex);
            told->blocks = leftOut;
        }
        return bytes;
    };
    if (original.isEmpty())
        return encoded(image());
    // Unedited and shown reduced: the file's own pixels are written, in the
    // form the type asks for.
    QBuffer buffer;
    buffer.setData(original);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader(&buffer).format();
    const bool png = typeName.compare(QLatin1String("png"), Qt::CaseInsensitive) == 0;
    if (format == (png ? "png" : "jpeg"))
        return original;
    buffer.seek(0);
    QImageReader whole(&buffer);
    whole.setAutoTransform(true);
    whole.setAllocationLimit(kDecodeAllocationLimitMb);
    return encoded(whole.read());
}
