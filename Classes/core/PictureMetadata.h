#pragma once

#include <QByteArray>
#include <QSize>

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

    // `encoded` (a JPEG or PNG of `size` pixels) with this metadata put in;
    // `encoded` unchanged when there is none or it cannot be written.
    QByteArray writtenInto(const QByteArray& encoded, QSize size) const;

private:
    QByteArray m_exif; // the EXIF block in TIFF form
    QByteArray m_xmp; // the XMP packet
    QByteArray m_icc;
    bool m_orientationApplied = false;
};
