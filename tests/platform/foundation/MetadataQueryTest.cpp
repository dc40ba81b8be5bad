/*
 * Tests MetadataPredicate's wildcard matching and its negation and conjunction over items built
 * from paths. It then tests MetadataQuery gathering files under a search scope in a temporary
 * folder and posting didFinishGatheringNotification through NotificationCenter when done. touch
 * creates empty files together with their parent folders. resultPaths turns results into sorted
 * paths relative to the root, so comparisons do not rest on gathering order. The query tests wait
 * on a count of finish notifications.
 */
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "foundation/MetadataQuery.h"
#include "foundation/NotificationCenter.h"
#include "support/TestEnvironment.h"

using platform::MetadataItem;
using platform::MetadataPredicate;
using platform::MetadataQuery;

namespace {

// One row: matches is the expected answer of wildcardMatch for text against pattern under
// sensitivity.
struct WildcardCase
{
    const char* text;
    const char* pattern;
    Qt::CaseSensitivity sensitivity;
    bool matches;
};

TEST(MetadataPredicateTest, WildcardTable)
{
    // "*" matches any run of characters, the empty one too, and "?" exactly one; everything else,
    // quotes included, matches itself under the chosen case sensitivity. The last row gives the
    // stars many ways to split the text, and the pattern still fails on the final "c".
    const WildcardCase cases[] = {
        {"/c/Work/a.txt", "/c/Work*", Qt::CaseSensitive, true},
        {"/c/Work", "/c/Work*", Qt::CaseSensitive, true}, // "*" matches nothing too
        {"/c/work/a.txt", "/c/Work*", Qt::CaseSensitive, false},
        {"/c/work/a.txt", "/c/Work*", Qt::CaseInsensitive, true},
        {"/c/Work/a.txt", "/c/W?rk/*", Qt::CaseSensitive, true},
        {"/c/Wrk/a.txt", "/c/W?rk/*", Qt::CaseSensitive, false}, // "?" is exactly one character
        {".a.png.thumbnail", ".*.*", Qt::CaseSensitive, true},
        {".empty", ".*.*", Qt::CaseSensitive, false}, // one dot only: a marker, not a companion
        {"notes.txt", ".*.*", Qt::CaseSensitive, false},
        {"/F/a/b/c", "/F*/*/*/*", Qt::CaseSensitive, true}, // three levels below: too deep
        {"/F/a/b", "/F*/*/*/*", Qt::CaseSensitive, false},
        {"/F/Report \"Q1\".txt", "/F*\"Q1\"*", Qt::CaseSensitive, true}, // quotes are plain characters
        {"/F/ÄRGER.txt", "/F*ärger*", Qt::CaseInsensitive, true},
        {"", "*", Qt::CaseSensitive, true},
        {"", "?", Qt::CaseSensitive, false},
        {"abc", "", Qt::CaseSensitive, false},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*c", Qt::CaseSensitive, false},
    };
    for (const WildcardCase& c : cases) {
        // The row's text and pattern are streamed into the failure message to name the failing
        // case.
        EXPECT_EQ(MetadataPredicate::wildcardMatch(
                      QString::fromUtf8(c.text), QString::fromUtf8(c.pattern), c.sensitivity),
            c.matches)
            << c.text << " LIKE " << c.pattern;
    }
}

TEST(MetadataPredicateTest, NegationAndConjunction)
{
    using Key = MetadataPredicate::Key;
    // Holds only when the path is under /F/ and the name is not of the ".*.*" form:
    // "/F/sub/.empty" passes with its single dot, the thumbnail name fails, and "/G/a.txt" fails
    // on the path.
    const MetadataPredicate listing = MetadataPredicate::conjunction({
        MetadataPredicate::like(Key::Path, QStringLiteral("/F/*")),
        MetadataPredicate::negation(MetadataPredicate::like(Key::FSName, QStringLiteral(".*.*"))),
    });
    EXPECT_TRUE(listing.evaluate(MetadataItem::fromPath(QStringLiteral("/F/a.txt"))));
    EXPECT_TRUE(listing.evaluate(MetadataItem::fromPath(QStringLiteral("/F/sub/.empty"))));
    EXPECT_FALSE(listing.evaluate(MetadataItem::fromPath(QStringLiteral("/F/.a.png.thumbnail"))));
    EXPECT_FALSE(listing.evaluate(MetadataItem::fromPath(QStringLiteral("/G/a.txt"))));
    // A default-constructed predicate accepts any item.
    EXPECT_TRUE(MetadataPredicate().evaluate(MetadataItem::fromPath(QStringLiteral("/anything"))));
}

void touch(const QString& path)
{
    // section(…, 0, -2) drops the last component, for example ".../cloud/Sub/b.txt" becomes
    // ".../cloud/Sub"; mkpath then creates that folder and any missing ancestors.
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    // Opening for writing creates the empty file; a failing ASSERT here returns only from touch,
    // not from the calling test.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

QStringList resultPaths(const MetadataQuery& query, const QString& root)
{
    QStringList paths;
    for (const MetadataItem& item : query.results())
        paths << item.path.mid(root.size());
    paths.sort();
    return paths;
}

TEST(MetadataQueryTest, GathersMatchingFilesWithoutEnteringSymlinks)
{
    const QString root = testsupport::tempFolder() + QStringLiteral("/cloud");
    const QString outside = testsupport::tempFolder() + QStringLiteral("/outside");
    touch(root + QStringLiteral("/a.txt"));
    touch(root + QStringLiteral("/Sub/b.txt"));
    touch(root + QStringLiteral("/Sub/.b.txt.metadata"));
    touch(root + QStringLiteral("/Empty/.empty"));
    touch(outside + QStringLiteral("/secret.txt"));
    // The link points outside the scope; the query must list the link but not secret.txt behind
    // it.
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/link")));

    MetadataQuery query;
    query.setSearchScopes({root});
    // This excludes companion names like ".b.txt.metadata" while keeping ".empty", which has a
    // single dot.
    query.setPredicate(MetadataPredicate::negation(
        MetadataPredicate::like(MetadataPredicate::Key::FSName, QStringLiteral(".*.*"))));
    int finished = 0;
    QObject observer;
    // The query is given as sender, so only its own finish notifications are counted.
    platform::NotificationCenter::defaultCenter().addObserver(&observer,
        MetadataQuery::didFinishGatheringNotification(), &query,
        [&](const platform::Notification&) { ++finished; });

    ASSERT_TRUE(query.start());
    ASSERT_TRUE(testsupport::waitFor([&] { return finished == 1; }));
    EXPECT_FALSE(query.isGathering());
    // The symlink is an item itself; nothing behind it is listed.
    EXPECT_EQ(resultPaths(query, root), (QStringList {"/Empty/.empty", "/Sub/b.txt", "/a.txt", "/link"}));
    const MetadataItem first = query.results().first();
    // An item's url is the local-file URL of its path.
    EXPECT_EQ(first.url, QUrl::fromLocalFile(first.path));
}

TEST(MetadataQueryTest, StoppedGatheringNeverPosts)
{
    const QString root = testsupport::tempFolder() + QStringLiteral("/cloud");
    touch(root + QStringLiteral("/a.txt"));
    MetadataQuery query;
    query.setSearchScopes({root});
    int finished = 0;
    QObject observer;
    // A null sender means this observer hears the notification from any query.
    platform::NotificationCenter::defaultCenter().addObserver(&observer,
        MetadataQuery::didFinishGatheringNotification(), nullptr,
        [&](const platform::Notification&) { ++finished; });

    ASSERT_TRUE(query.start());
    EXPECT_FALSE(query.start()); // one gathering at a time
    // Stopping the first gathering must keep it from ever posting, so the single count later comes
    // from the restart.
    query.stop();
    // A restart after the stop is the only one that reports.
    ASSERT_TRUE(query.start());
    ASSERT_TRUE(testsupport::waitFor([&] { return finished >= 1; }));
    // A predicate that never holds makes waitFor simply wait out its limit of 200, giving a stray
    // second notification time to be counted.
    testsupport::waitFor([] { return false; }, 200);
    EXPECT_EQ(finished, 1);
    // No predicate is set and the scope holds one file.
    EXPECT_EQ(query.resultCount(), 1);

    query.stop();
    ASSERT_TRUE(query.start());
    // Stopped straight after starting, this gathering must post nothing.
    query.stop();
    testsupport::waitFor([] { return false; }, 200);
    EXPECT_EQ(finished, 1);
}

} // namespace
