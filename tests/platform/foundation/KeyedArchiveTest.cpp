/*
 * Tests KeyedArchive's conversion of a QVariantMap to bytes and back. A sample record covering
 * each supported kind of value, including empty, invalid and nested ones, must come back with the
 * same keys, types and values. Decoding must return std::nullopt for truncated, extended or
 * malformed input and must not crash on corrupted bytes. Archiving returns empty data for values
 * it cannot represent and for records deeper than kMaxDepth or longer than kMaxItems.
 */
#include <QDateTime>
#include <QSize>
#include <QUrl>

#include <gtest/gtest.h>

#include "foundation/KeyedArchive.h"

using platform::KeyedArchive;

namespace {
QVariantMap sampleRecord()
{
    // Values at the edges: an empty string, the largest unsigned 64-bit number, 2^40, a non-ASCII
    // URL path, a datetime one hour ahead of UTC, an invalid datetime, and a null QVariant nested
    // inside a list.
    return {
        {"name", QStringLiteral("Ask – ütf")},
        {"empty", QString()},
        {"flag", true},
        {"int", -7},
        {"uint", 7u},
        {"big", qlonglong(1) << 40},
        {"ubig", ~qulonglong(0)},
        {"double", 0.1},
        {"data", QByteArray("\0\xFF", 2)},
        {"utc", QDateTime::fromMSecsSinceEpoch(1'234'567'890'123, Qt::UTC)},
        {"offset", QDateTime::fromMSecsSinceEpoch(1'234'567'890'000, Qt::OffsetFromUTC, 3600)},
        {"invalidDate", QDateTime()},
        {"url", QUrl::fromLocalFile("/tmp/a b/ü.txt")},
        {"strings", QStringList {"a", "", "c"}},
        {"nested", QVariantMap {{"list", QVariantList {1, "two", QVariantMap {{"x", QVariant()}}}}}},
    };
}
} // namespace

TEST(KeyedArchive, RoundTripKeepsValuesAndTypes)
{
    const QVariantMap record = sampleRecord();
    const QByteArray data = KeyedArchive::archive(record);
    ASSERT_FALSE(data.isEmpty());
    const auto back = KeyedArchive::unarchive(data);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->keys(), record.keys());
    for (auto it = record.cbegin(); it != record.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        // Types are compared as well as values, because QVariant equality can hold across
        // different numeric types.
        EXPECT_EQ(back->value(it.key()).typeId(), it.value().typeId());
        EXPECT_EQ(back->value(it.key()), it.value());
    }
    // QDateTime equality compares instants only, so the offset is checked separately to show it
    // survives the round trip.
    EXPECT_EQ(back->value("offset").toDateTime().offsetFromUtc(), 3600);

    // The archive of an empty map ("no location") is a valid archive, unlike no data.
    const QByteArray none = KeyedArchive::archive({});
    EXPECT_FALSE(none.isEmpty());
    EXPECT_EQ(KeyedArchive::unarchive(none), QVariantMap());
    EXPECT_EQ(KeyedArchive::unarchive(QByteArray()), std::nullopt);
}

TEST(KeyedArchive, MalformedInputIsRefusedWithoutHarm)
{
    const QByteArray data = KeyedArchive::archive(sampleRecord());
    // Every proper prefix, from empty up to one byte short, must be refused.
    for (qsizetype n = 0; n < data.size(); ++n)
        EXPECT_EQ(KeyedArchive::unarchive(data.left(n)), std::nullopt) << "truncated to " << n;
    EXPECT_EQ(KeyedArchive::unarchive(data + "x"), std::nullopt) << "trailing bytes";

    QByteArray otherVersion = data;
    // Byte 5 lies inside the six-byte header reused below; replacing it with 2 must make the data
    // unreadable.
    otherVersion[5] = char(2);
    EXPECT_EQ(KeyedArchive::unarchive(otherVersion), std::nullopt);
    EXPECT_EQ(KeyedArchive::unarchive("not an archive at all"), std::nullopt);

    // Every single-byte corruption either decodes to something or is refused.
    for (qsizetype i = 0; i < data.size(); ++i) {
        for (char value : {char(0x00), char(0x7F), char(0xFF)}) {
            QByteArray bad = data;
            // The result is discarded: the loop only requires that decoding returns without
            // crashing.
            bad[i] = value;
            (void)KeyedArchive::unarchive(bad);
        }
    }

    const QByteArray header = data.left(6);
    // A map that claims four billion entries, and a string that claims 4 GiB.
    EXPECT_EQ(KeyedArchive::unarchive(header + QByteArray("\x0C\xFF\xFF\xFF\xFF", 5)), std::nullopt);
    EXPECT_EQ(KeyedArchive::unarchive(header + QByteArray("\x0C\x00\x00\x00\x01\xFF\xFF\xFF\xF0", 9)),
        std::nullopt);
    // Lists nested far deeper than allowed.
    QByteArray deep = header + QByteArray("\x0C\x00\x00\x00\x01\x00\x00\x00\x01k", 10);
    // 100,000 nested single-item lists, far beyond kMaxDepth, so decoding must stop at the depth
    // limit rather than recurse through all of them.
    for (int i = 0; i < 100000; ++i)
        deep += QByteArray("\x0B\x00\x00\x00\x01", 5);
    deep += char(0);
    EXPECT_EQ(KeyedArchive::unarchive(deep), std::nullopt);
    // A boolean that is neither 0 nor 1.
    EXPECT_EQ(
        KeyedArchive::unarchive(header + QByteArray("\x0C\x00\x00\x00\x01\x00\x00\x00\x01k\x01\x02", 12)),
        std::nullopt);
}

TEST(KeyedArchive, OnlyPlainValuesAndBoundedRecordsAreArchived)
{
    // A QSize is not a plain value, so the whole record yields empty data.
    EXPECT_TRUE(KeyedArchive::archive({{"object", QVariant::fromValue(QSize(1, 2))}}).isEmpty());
    QVariant nested = 1;
    // kMaxDepth + 2 wrappings push the innermost value past the depth limit.
    for (int i = 0; i < KeyedArchive::kMaxDepth + 2; ++i)
        nested = QVariantList {nested};
    EXPECT_TRUE(KeyedArchive::archive({{"deep", nested}}).isEmpty());
    // One item more than kMaxItems.
    QVariantList many(KeyedArchive::kMaxItems + 1, 0);
    EXPECT_TRUE(KeyedArchive::archive({{"many", many}}).isEmpty());
}
