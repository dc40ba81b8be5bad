/*
 * Turns the JSON answers of the cloud services and of the token endpoint into the structs of
 * CloudItem.h. Each decoder parses the body with object() and returns nullopt for anything but an
 * object holding its key field. It then walks the entries, skipping those that lack a field and
 * stopping at listingBound() with the result marked truncated. Numbers that must be exact go
 * through exactInteger().
 */
#include "CloudItem.h"

#include <algorithm>
#include <atomic>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

namespace platform::CloudDecoders {

namespace {

// Read by every listing decoder and by FolderListing; it starts at kMaxListingEntries and changes
// only through setListingBoundForTesting.
std::atomic<int> g_listingBound {kMaxListingEntries};

std::optional<QJsonObject> object(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// The last component of a Dropbox path ("/Photos/a.txt" -> "a.txt").
QString lastComponent(const QString& path)
{
    QString trimmed = path;
    while (trimmed.endsWith(u'/'))
        trimmed.chop(1);
    // Trailing slashes go first: "/Photos/" gives "Photos", and "/" gives an empty name, which
    // dropboxMetadata skips.
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

// A JSON number read exactly: the parser keeps integers that fit in 64 bits
// as integers; anything else (a fraction, or a number past 2^63 that only a
// double holds, with its digits lost) is not one.
std::optional<qint64> exactInteger(const QJsonValue& value)
{
    const QVariant number = value.toVariant();
    // Example: 42 reads as 42, while 4.5, or a value past 2^63 held as a double, is refused
    // instead of being rounded.
    if (number.typeId() != QMetaType::LongLong)
        return std::nullopt;
    return number.toLongLong();
}

// Identifiers come as text or, in older answers, as non-negative numbers;
// nullopt for a number that can't be read exactly.
std::optional<QString> identifier(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    // Any other type (missing, null, an object) gives an empty id; boxItems then skips that entry
    // instead of refusing the page.
    if (!value.isDouble())
        return QString();
    const std::optional<qint64> number = exactInteger(value);
    if (!number || *number < 0)
        return std::nullopt;
    return QString::number(*number);
}

} // namespace

int listingBound()
{
    return g_listingBound.load(std::memory_order_relaxed);
}

void setListingBoundForTesting(int entries)
{
    // Example: 5 gives 5, 200000 is held to 100000, and 0 or -1 puts back 100000.
    g_listingBound.store(
        entries > 0 ? std::min(entries, kMaxListingEntries) : kMaxListingEntries, std::memory_order_relaxed);
}

std::optional<DropboxMetadata> dropboxMetadata(const QByteArray& json)
{
    const auto root = object(json);
    if (!root || !root->value(u"path").isString())
        return std::nullopt;
    DropboxMetadata metadata;
    metadata.path = root->value(u"path").toString();
    metadata.isDirectory = root->value(u"is_dir").toBool();
    const QJsonArray contents = root->value(u"contents").toArray();
    const int bound = listingBound();
    for (const QJsonValue& value : contents) {
        // The bound counts kept entries only, and truncated is set only when an entry remains
        // after the bound is reached, so a folder of exactly the bound is complete.
        if (metadata.contents.size() >= bound) {
            metadata.truncated = true;
            break;
        }
        const QJsonObject entry = value.toObject();
        if (!entry.value(u"path").isString() || !entry.value(u"is_dir").isBool())
            continue;
        CloudItem item;
        item.path = entry.value(u"path").toString();
        item.name = lastComponent(item.path);
        item.isFolder = entry.value(u"is_dir").toBool();
        item.type = item.isFolder ? QStringLiteral("folder") : QStringLiteral("file");
        if (item.name.isEmpty())
            continue;
        metadata.contents.append(item);
    }
    return metadata;
}

std::optional<CloudListing> liveListing(const QByteArray& json)
{
    const auto root = object(json);
    if (!root || !root->value(u"data").isArray())
        return std::nullopt;
    CloudListing listing;
    QList<CloudItem>& items = listing.items;
    const int bound = listingBound();
    const QJsonArray data = root->value(u"data").toArray();
    for (const QJsonValue& value : data) {
        if (items.size() >= bound) {
            listing.truncated = true;
            break;
        }
        const QJsonObject entry = value.toObject();
        if (!entry.value(u"id").isString() || !entry.value(u"name").isString()
            || !entry.value(u"type").isString())
            continue;
        CloudItem item;
        item.id = entry.value(u"id").toString();
        item.name = entry.value(u"name").toString();
        item.type = entry.value(u"type").toString();
        item.isFolder = item.type == u"folder";
        items.append(item);
    }
    return listing;
}

std::optional<BoxItemPage> boxItems(const QByteArray& json)
{
    const auto root = object(json);
    if (!root || !root->value(u"entries").isArray())
        return std::nullopt;
    BoxItemPage page;
    const QJsonValue total = root->value(u"total_count");
    // A missing total_count leaves 0, so FolderListing stops after this page; a negative or
    // inexact count refuses the whole page.
    if (!total.isUndefined()) {
        const std::optional<qint64> count = exactInteger(total);
        if (!count || *count < 0)
            return std::nullopt; // a count past what the listing can hold is no count
        page.totalCount = *count;
    }
    const QJsonArray entries = root->value(u"entries").toArray();
    // Taken before any entry is skipped or the bound is hit, so the caller's offset moves past
    // everything the service sent.
    page.pageCount = entries.size();
    const int bound = listingBound();
    for (const QJsonValue& value : entries) {
        if (page.entries.size() >= bound) {
            page.truncated = true;
            break;
        }
        const QJsonObject entry = value.toObject();
        CloudItem item;
        const std::optional<QString> id = identifier(entry.value(u"id"));
        // Unlike a missing name or type, which skips one entry, an unreadable numeric id refuses
        // the whole page.
        if (!id)
            return std::nullopt; // an id that can't be read exactly names no item
        item.id = *id;
        item.type = entry.value(u"type").toString();
        if (item.id.isEmpty() || item.type.isEmpty() || !entry.value(u"name").isString())
            continue;
        item.name = entry.value(u"name").toString();
        item.isFolder = item.type == u"folder";
        page.entries.append(item);
    }
    return page;
}

std::optional<TokenAnswer> tokenAnswer(const QByteArray& json)
{
    const auto root = object(json);
    if (!root || !root->value(u"access_token").isString())
        return std::nullopt;
    TokenAnswer answer;
    answer.accessToken = root->value(u"access_token").toString();
    if (answer.accessToken.isEmpty())
        return std::nullopt;
    answer.refreshToken = root->value(u"refresh_token").toString();
    const double expires = root->value(u"expires_in").toDouble();
    // Ten years at most: a later date is as good as never.
    answer.expiresIn = expires > 0 ? qint64(std::min(expires, 315360000.0)) : 0;
    return answer;
}

QString tokenError(const QByteArray& json)
{
    const auto root = object(json);
    // Also empty when the body is not a JSON object.
    return root ? root->value(u"error").toString() : QString();
}

} // namespace platform::CloudDecoders
