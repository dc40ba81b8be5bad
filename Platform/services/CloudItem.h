#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace platform {

// One entry of a cloud folder listing, as the services' decoders give it.
// Dropbox: `path` is the entry's Dropbox path, `name` its last component, `id`
// empty. SkyDrive: `id` and `name`, `type` "folder", "file", "album", ...
// Box: `id`, `name`, `type` "folder", "file", "web_link", ...
struct CloudItem
{
    QString id;
    QString name;
    QString path;
    QString type;
    bool isFolder = false;

    bool operator==(const CloudItem&) const = default;
};

// A Dropbox metadata answer: the entry asked for and, for a folder, its contents.
struct DropboxMetadata
{
    QString path;
    bool isDirectory = false;
    QList<CloudItem> contents;
    bool truncated = false; // the folder held more entries than CloudDecoders::listingBound()
};

// A folder listing: its entries, and whether the folder held more than the
// listing bound, so that only the first ones are here.
struct CloudListing
{
    QList<CloudItem> items;
    bool truncated = false;
};

// One page of a Box folder listing.
struct BoxItemPage
{
    QList<CloudItem> entries;
    qint64 totalCount = 0;
    qint64 pageCount = 0; // entries in the answer, the skipped ones included
    bool truncated = false; // the page held more entries than the listing bound
};

// The token endpoint's answer.
struct TokenAnswer
{
    QString accessToken;
    QString refreshToken; // empty when none came
    qint64 expiresIn = 0; // seconds; 0 when not given
};

// Decoders of the services' answers. Each takes at most listingBound()
// entries, marking a listing cut there, and skips entries that miss a field
// it needs; nullopt when the answer is not the JSON object expected.
namespace CloudDecoders {
inline constexpr int kMaxListingEntries = 100000;

// How many entries a folder listing of any service holds at most:
// kMaxListingEntries, unless a test set a smaller bound.
int listingBound();
// Tests only: holds the listings to `entries` (0 gives kMaxListingEntries
// back), so that a listing past the bound stays small.
void setListingBoundForTesting(int entries);

std::optional<DropboxMetadata> dropboxMetadata(const QByteArray& json);
std::optional<CloudListing> liveListing(const QByteArray& json);
std::optional<BoxItemPage> boxItems(const QByteArray& json);
std::optional<TokenAnswer> tokenAnswer(const QByteArray& json);
// The "error" code of the token endpoint's refusal ("invalid_grant", ...);
// empty when the answer holds none.
QString tokenError(const QByteArray& json);
} // namespace CloudDecoders

} // namespace platform
