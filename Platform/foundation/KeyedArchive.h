#pragma once

#include <optional>

#include <QByteArray>
#include <QVariantMap>

namespace platform {

// A small versioned binary form for records kept in the settings: a map of
// plain values (null, bool, integers, doubles, strings, byte arrays, dates,
// URLs, string lists, nested maps and lists). Reading checks every length,
// the nesting depth and the item count, so any input is safe to hand in.
class KeyedArchive
{
public:
    static constexpr int kMaxDepth = 32;
    static constexpr int kMaxItems = 100000;
    static constexpr qsizetype kMaxBytes = 16 * 1024 * 1024;

    // Empty when the record holds a value of another type, nests deeper than
    // kMaxDepth or holds more than kMaxItems values. An empty map is a valid
    // archive.
    static QByteArray archive(const QVariantMap& record);
    // nullopt for anything that is not a whole, well-formed archive of this
    // version within the bounds above.
    static std::optional<QVariantMap> unarchive(const QByteArray& data);
};

} // namespace platform
