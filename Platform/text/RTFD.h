#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

#include "foundation/Error.h"
#include "text/AttributedString.h"

namespace platform {

// RTF with attachments: the package folder ("X.rtfd" holding "TXT.rtf" and
// one file per attachment) and its flat single-file form. Names inside the
// data are never used as paths: only safe single names are looked up, and
// only inside the package.
//
// The flat form is a small container of named files:
//   "rtfd", uint32 version (1), uint32 count, then per file
//   uint32 name length, name (UTF-8), uint32 data length, data;
// all numbers little-endian, "TXT.rtf" first. Flat data of another layout
// still gives its text when an RTF document can be found in it.
class RTFD
{
public:
    static constexpr int maximumEntries = 10000;
    static constexpr qint64 maximumPackageBytes = qint64(1) << 30;

    // True when the data starts with the flat form's magic.
    static bool isFlatRTFD(const QByteArray& data);

    // The readers below give nullopt and an error for data they cannot read;
    // when the fault lies inside the RTF, `readBeforeFault` gets the text
    // read up to it.
    static std::optional<AttributedString> readFlat(
        const QByteArray& data, Error* error = nullptr, AttributedString* readBeforeFault = nullptr);
    static QByteArray writeFlat(const AttributedString& text);

    static std::optional<AttributedString> readPackage(
        const QString& folderPath, Error* error = nullptr, AttributedString* readBeforeFault = nullptr);
    // Replaces the package at `folderPath` as a whole: the new package is
    // written beside it and moved into place.
    static bool writePackage(const AttributedString& text, const QString& folderPath, Error* error = nullptr);

    // Rich text data of any kind this system reads, told by the data itself:
    // flat RTFD, RTF, or else plain text.
    static std::optional<AttributedString> readData(
        const QByteArray& data, Error* error = nullptr, AttributedString* readBeforeFault = nullptr);
};

} // namespace platform
