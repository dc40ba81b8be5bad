#pragma once

#include <optional>

#include <QByteArray>

#include "foundation/Error.h"
#include "text/AttributedString.h"

namespace platform {

// Archived attributed text (".rta"): a keyed archive in a binary property
// list holding one attributed string object with its runs and their common
// attributes (font, colours, underline, strikethrough, paragraph alignment,
// attachments). Reading accepts the shapes other archivers write (a single
// attribute dictionary or runs, mutable or immutable strings, either font and
// colour key sets); every reference is checked against the object table.
class AttributedStringArchive
{
public:
    static constexpr qsizetype maximumArchiveBytes = qsizetype(256) << 20;

    static std::optional<AttributedString> unarchive(const QByteArray& data, Error* error = nullptr);
    // A font without a size is written at 12 points and one without a family
    // as the system font.
    static QByteArray archive(const AttributedString& text);
};

} // namespace platform
