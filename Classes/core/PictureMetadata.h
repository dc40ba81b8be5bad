#pragma once

#include <optional>

#include <QByteArray>
#include <QSize>
#include <QStringList>

class QColorSpace;

// What a picture file says about its picture besides the pixels: EXIF, XMP
// and the ICC profile. Kept from the file a picture was read from and put
// into each picture written from it, as a photo editor carries them.
class PictureMetadata
{
public:
    // The metadata of an encoded picture (JPEG, PNG, ...); empty when it has
    // none or cannot be read. `orientationApplied`: the reader turned the
    // pixels upright by the EXIF orientation, so a copy of them is tagged 1.
    static PictureMetadata read(const QByteArray& encoded, bool orientationApplied);

    bool isEmpty() const { return m_exif.isEmpty() && m_xmp.isEmpty() && m_icc.isEmpty(); }

    // The pixels were decoded into `space` (RGB or grey): a profile of
    // another colour space (a CMYK photo's) no longer describes them and is
    // replaced by that of `space`, or dropped when `space` is not valid.
    void matchProfileTo(const QColorSpace& space);

    // `encoded` (a JPEG or PNG of `size` pixels) with this metadata put in;
    // `encoded` unchanged when there is none or none can be written. XMP
    // larger than one JPEG segment holds goes partly into extended XMP
    // segments. A block that still cannot be carried is left out, the others
    // kept, and its name ("EXIF", "XMP", "colour profile") put in `leftOut`.
    QByteArray writtenInto(const QByteArray& encoded, QSize size, QStringList* leftOut = nullptr) const;

private:
    enum Block { Exif = 1, Xmp = 2, Icc = 4 };
    // `encoded` with the given blocks put in; none when one can't be.
    std::optional<QByteArray> writtenWith(const QByteArray& encoded, QSize size, int blocks) const;

    QByteArray m_exif; // the EXIF block in TIFF form
    QByteArray m_xmp; // the XMP packet
    QByteArray m_icc;
    bool m_orientationApplied = false;
};
