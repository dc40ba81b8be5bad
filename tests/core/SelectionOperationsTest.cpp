/*
 * Exercises the browser's selection actions: naming copies and archives, copying, moving and
 * deleting several items with their hidden companion files, and acting on names that are not valid
 * UTF-8. Each test builds its own folder through the testfiles helpers and calls one static
 * SelectionOperations function. It then checks file contents with readFile and the folder's layout
 * with tree. Companions are dot-prefixed files derived from an item's name: a trailing .thumbnail
 * or .metadata, or a .txt plain-text copy beside a rich text. Each companion is expected to follow
 * its item under the item's new name. Moves stop at the first clash while deletes carry on past
 * failures, and the expected counts depend on that difference.
 */
#include <cstdio>
#include <optional>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "core/Directory.h"
#include "core/ZipArchiver.h"
#include "core_ui/SelectionOperations.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

using namespace testfiles;

// Checks the numbers copyName and archiveName pick. Each folder is rebuilt from scratch, so only
// the listed files count as taken.
TEST(SelectionOperations, CopyNamesNumberOnFromTheNameOrItsLastNumber)
{
    // One naming case: the files already in the folder, the name being copied, and the copy name
    // expected for it.
    struct Case
    {
        QStringList present;
        QString name;
        QString expected;
    };
    // What the cases show. A plain name gains " 1" before its extension, counting up past taken
    // numbers. A name already ending in " N" counts on from N, so "Notes 1.txt" beside "Notes
    // 2.txt" gives "Notes 3.txt". A name that is only a number, ends in " 0", or ends in a number
    // too long to parse gains " 1" instead. "Trip 2b.txt" drops its letters and goes to 3. A name
    // with no extension keeps a trailing dot.
    const Case cases[] = {
        {{"Notes.txt"}, "Notes.txt", "Notes 1.txt"},
        {{"Notes.txt", "Notes 1.txt"}, "Notes.txt", "Notes 2.txt"},
        {{"Notes 1.txt"}, "Notes 1.txt", "Notes 2.txt"},
        {{"Notes 1.txt", "Notes 2.txt"}, "Notes 1.txt", "Notes 3.txt"},
        {{"2019.txt"}, "2019.txt", "2019 1.txt"},
        {{"Plan 0.txt"}, "Plan 0.txt", "Plan 0 1.txt"},
        {{"Trip 2b.txt"}, "Trip 2b.txt", "Trip 3.txt"},
        {{"Photos"}, "Photos", "Photos 1."},
        {{"a b 99999999999999999999.txt"}, "a b 99999999999999999999.txt", "a b 99999999999999999999 1.txt"},
    };
    for (const Case& c : cases) {
        const QString folder = makeFolder(QStringLiteral("copy names"));
        // Clearing and recreating the folder stops files from an earlier case making a number look
        // taken.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        for (const QString& name : c.present)
            writeFile(folder + '/' + name, "x");
        // The streamed name tells which case failed, since all cases share one test.
        EXPECT_EQ(SelectionOperations::copyName(folder, c.name), c.expected) << c.name.toStdString();
    }

    const QString folder = makeFolder(QStringLiteral("archives"));
    // With no archive present the first name has no number. With "Archive.zip" and "Archive 1.zip"
    // taken, the next free one is "Archive 2.zip".
    EXPECT_EQ(SelectionOperations::archiveName(folder), "Archive.zip");
    makeFile(folder, "Archive.zip", "x");
    makeFile(folder, "Archive 1.zip", "x");
    EXPECT_EQ(SelectionOperations::archiveName(folder), "Archive 2.zip");
}

// Copies items in place and expects every companion to be copied under its item's new name,
// whatever the letter case of the extensions.
TEST(SelectionOperations, CopyTakesEveryCompanion)
{
    const QString folder = makeFolder(QStringLiteral("copy"));
    makeFile(folder, "Notes 1.txt", "one");
    makeFile(folder, "Notes 2.txt", "taken");
    makeFile(folder, ".Notes 1.txt.thumbnail", "thumb");
    makeFile(folder, "budget.CSV", "a,b");
    makeFile(folder, ".budget.CSV.metadata", "<m/>");
    makeFile(folder, "Budget.csv", "1,2");
    makeFile(folder, ".Budget.csv.metadata", "<meta/>");
    makeFile(folder, "Letter.RTF", "{\\rtf1}");
    makeFile(folder, ".Letter.txt", "plain");
    makeFile(folder, "Photos/a.jpg", "jpg");
    makeFile(folder, "Photos/.hidden", "h");

    // Six names are given but "missing.txt" does not exist, so the count of copied items is 5.
    // "budget.CSV" and "Budget.csv" are separate items, each copied with its own metadata
    // companion.
    EXPECT_EQ(SelectionOperations::copyItems(
                  folder, {"Notes 1.txt", "budget.CSV", "Budget.csv", "Letter.RTF", "Photos", "missing.txt"}),
        5);
    // "Notes 2.txt" is already taken, so the copy of "Notes 1.txt" becomes "Notes 3.txt", and its
    // thumbnail is renamed to match.
    EXPECT_EQ(readFile(folder + "/Notes 3.txt"), "one");
    EXPECT_EQ(readFile(folder + "/.Notes 3.txt.thumbnail"), "thumb");
    EXPECT_EQ(readFile(folder + "/Notes 2.txt"), "taken");
    EXPECT_EQ(readFile(folder + "/budget 1.CSV"), "a,b");
    EXPECT_EQ(readFile(folder + "/.budget 1.CSV.metadata"), "<m/>");
    // The upper-case ".RTF" rich text still carries its ".txt" plain-text companion, renamed with
    // the same " 1". The original companion stays.
    EXPECT_EQ(readFile(folder + "/.Letter 1.txt"), "plain");
    EXPECT_EQ(readFile(folder + "/.Letter.txt"), "plain");
    EXPECT_EQ(readFile(folder + "/.Budget 1.csv.metadata"), "<meta/>");
    // A folder is copied whole, hidden files included, under the extension-less form "Photos 1.".
    EXPECT_EQ(readFile(folder + "/Photos 1./a.jpg"), "jpg");
    EXPECT_EQ(readFile(folder + "/Photos 1./.hidden"), "h");
}

// Moves items into a subfolder, expecting companions to go along and the run to stop at the first
// name already in the destination.
TEST(SelectionOperations, MoveStopsAtTheFirstClashAndTakesCompanions)
{
    const QString folder = makeFolder(QStringLiteral("move"));
    const QString destination = makeFolder(QStringLiteral("move/Into"));
    makeFile(folder, "Notes.rta", "rta");
    makeFile(folder, ".Notes.txt", "plain");
    makeFile(folder, ".Notes.rta.thumbnail", "thumb");
    makeFile(folder, "Budget.csv", "1");
    makeFile(destination, "Budget.csv", "theirs");
    makeFile(folder, "c.txt", "c");

    // "Notes.rta" moves with both of its companions. "Budget.csv" clashes with the destination's
    // file, so the move stops there and "c.txt" is never tried. That gives moved 1 and failed
    // true.
    const auto result
        = SelectionOperations::moveItems(folder, {"Notes.rta", "Budget.csv", "c.txt"}, destination);
    EXPECT_EQ(result.moved, 1);
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(tree(destination), ".Notes.rta.thumbnail\n.Notes.txt\nBudget.csv\nNotes.rta");
    // Neither side of the clash is overwritten.
    EXPECT_EQ(readFile(destination + "/Budget.csv"), "theirs");
    EXPECT_EQ(readFile(folder + "/Budget.csv"), "1");
    EXPECT_EQ(readFile(folder + "/c.txt"), "c");

    // A rich text whose plain-text companion another document shares leaves
    // a copy of it; the last one takes it; any case of extension counts.
    makeFile(folder, "Pair.rta", "r");
    makeFile(folder, "Pair.RTF", "R");
    makeFile(folder, ".Pair.txt", "shared");
    makeFile(folder, "Sums.Csv", "1");
    makeFile(folder, ".Sums.Csv.metadata", "m");
    const QString third = makeFolder(QStringLiteral("move/Third"));
    // "Pair.RTF" still needs ".Pair.txt", so moving "Pair.rta" alone copies the companion to the
    // destination and leaves the original in place.
    EXPECT_EQ(SelectionOperations::moveItems(folder, QStringList {"Pair.rta"}, destination).moved, 1);
    EXPECT_EQ(readFile(folder + "/.Pair.txt"), "shared");
    EXPECT_EQ(readFile(destination + "/.Pair.txt"), "shared");
    // With "Pair.RTF" being the last holder, moving it takes ".Pair.txt" away from the source. The
    // mixed-case ".Csv" still carries its metadata.
    EXPECT_EQ(SelectionOperations::moveItems(folder, QStringList {"Pair.RTF", "Sums.Csv"}, third).moved, 2);
    EXPECT_EQ(tree(third), ".Pair.txt\n.Sums.Csv.metadata\nPair.RTF\nSums.Csv");
    EXPECT_FALSE(QFile::exists(folder + "/.Pair.txt"));
    EXPECT_FALSE(QFile::exists(folder + "/.Sums.Csv.metadata"));

    // A folder into itself fails the same way.
    makeFile(folder, "Sub/x", "x");
    // Moving "Sub" into itself is reported as failed and leaves its contents where they were.
    EXPECT_TRUE(SelectionOperations::moveItems(folder, {"Sub"}, folder + "/Sub").failed);
    EXPECT_EQ(readFile(folder + "/Sub/x"), "x");
}

// Moves 300 files, every seventh with a thumbnail, and checks that each thumbnail ends up beside
// its file however far the move got.
TEST(SelectionOperations, ManyItemsTakeTheirThumbnailsAndStopAtTheFirstClash)
{
    // Enough items that their thumbnails are found in one read of the
    // folder after the renames.
    constexpr int kItems = 300;
    // Three runs: no clash (-1), a clash half way (150), and a clash on the very first item (0).
    for (const int clash : {-1, 150, 0}) {
        const std::string label = "clash at " + std::to_string(clash);
        const QString root = makeFolder(QStringLiteral("move many"));
        // Clearing the shared root stops one run's leftovers from creating clashes in the next.
        QDir(root).removeRecursively();
        const QString folder = makeFolder(QStringLiteral("move many/From"));
        const QString destination = makeFolder(QStringLiteral("move many/Into"));
        QStringList names;
        for (int i = 0; i < kItems; ++i) {
            // Names are zero-padded to three digits, e.g. i = 7 gives "f007.txt". Each file holds
            // its own name as contents.
            names << QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
            makeFile(folder, names.last(), names.last().toUtf8());
            // i = 0, 7, …, 294 gives 43 thumbnails.
            if (i % 7 == 0)
                makeFile(folder, "." + names.last() + ".thumbnail", "t");
        }
        if (clash >= 0)
            makeFile(destination, names.at(clash), "theirs");

        const auto result = SelectionOperations::moveItems(folder, names, destination);
        // Items before the clash move and the rest stay. A clash at 150 means files 0–149 move,
        // and 150–299 stay in the source.
        const int moved = clash >= 0 ? clash : kItems;
        EXPECT_EQ(result.moved, moved) << label;
        EXPECT_EQ(result.failed, clash >= 0) << label;
        for (int i = 0; i < kItems; ++i) {
            const QString& name = names.at(i);
            // These expectations take "<missing>" as what readFile gives for an absent file.
            EXPECT_EQ(readFile(folder + '/' + name), i < moved ? "<missing>" : name.toUtf8()) << label << i;
            // At the clash index the destination keeps its own "theirs" file.
            const QByteArray there = i == clash ? "theirs" : i < moved ? name.toUtf8() : "<missing>";
            EXPECT_EQ(readFile(destination + '/' + name), there) << label << i;
            if (i % 7 == 0)
                EXPECT_EQ(readFile((i < moved ? destination : folder) + "/." + name + ".thumbnail"), "t")
                    << label << i;
        }
    }
}

// Deletes items with their companions. A failed item does not stop the rest, and the result counts
// failures.
TEST(SelectionOperations, DeleteGoesOnAfterAFailureAndTakesCompanions)
{
    const QString folder = makeFolder(QStringLiteral("delete"));
    makeFile(folder, "Budget.csv", "1");
    makeFile(folder, ".Budget.csv.metadata", "m");
    makeFile(folder, ".Budget.csv.thumbnail", "t");
    makeFile(folder, "Notes.rta", "r");
    makeFile(folder, ".Notes.txt", "typed");
    makeFile(folder, "Letter.Rtf", "r");
    makeFile(folder, ".Letter.txt", "typed");
    makeFile(folder, "Plan.CSV", "1");
    makeFile(folder, ".Plan.CSV.metadata", "m");
    makeFile(folder, "Trips/a.jpg", "a");
    makeFile(folder, "keep.txt", "k");
    // Rich texts of one name share a plain-text companion: it goes with the last.
    makeFile(folder, "Pair.rta", "r");
    makeFile(folder, "Pair.rtf", "r");
    makeFile(folder, ".Pair.txt", "shared");

    // Only "gone.txt" fails, so the result is 1. Every other item goes with its metadata,
    // thumbnail or plain-text companion, including the folder "Trips".
    EXPECT_EQ(SelectionOperations::deleteItems(folder,
                  {"Budget.csv", "gone.txt", "Notes.rta", "Letter.Rtf", "Plan.CSV", "Trips", "Pair.rta"}),
        1);
    // ".Pair.txt" stays because "Pair.rtf" still exists beside the deleted "Pair.rta".
    EXPECT_EQ(tree(folder), ".Pair.txt\nPair.rtf\nkeep.txt");
    // Deleting the last rich text of that name takes the shared companion too, with no failures.
    EXPECT_EQ(SelectionOperations::deleteItems(folder, {"Pair.rtf"}), 0);
    EXPECT_EQ(tree(folder), "keep.txt");
}

namespace {

// Files named by raw bytes, as another program may name them.
void writeRaw(const QByteArray& path, const QByteArray& bytes)
{
    // fopen takes the path as bytes, so the file name never passes through QString's decoding.
    FILE* file = std::fopen(path.constData(), "wb");
    // ASSERT_TRUE in a void helper returns from it on failure. The write below is then skipped.
    ASSERT_TRUE(file) << path.toStdString();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file);
    std::fclose(file);
}

// Reads a file by its raw path. Returns nullopt when it cannot be opened, which lets callers check
// absence with EXPECT_FALSE.
std::optional<QByteArray> readRaw(const QByteArray& path)
{
    FILE* file = std::fopen(path.constData(), "rb");
    if (!file)
        return std::nullopt;
    QByteArray bytes;
    char buffer[4096];
    // Reads 4096-byte chunks until fread returns 0 at end of file or on error.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes.append(buffer, qsizetype(n));
    std::fclose(file);
    return bytes;
}

} // namespace

// A name that is not valid UTF-8 beside one that reads the same once decoded
// (U+FFFD): copy, move, zip and delete of the listed item act on its bytes,
// never on its look-alike.
TEST(SelectionOperations, ANameThatIsNotUtf8IsActedOnByItsBytes)
{
    const QString folder = makeFolder(QStringLiteral("odd names"));
    // The folder path as bytes, so raw names can be appended to it.
    const QByteArray raw = QFile::encodeName(folder) + '/';
    const QByteArray odd = "bad\xffname.txt";
    const QByteArray lookAlike = "bad\xef\xbf\xbdname.txt";
    writeRaw(raw + odd, "odd bytes");
    writeRaw(raw + lookAlike, "look-alike");
    makeFolder(QStringLiteral("odd names/Inside"));

    // The listing tells the two apart.
    QStringList names;
    // Only the two files are collected. The "Inside" folder is skipped.
    for (const File& item : Directory::listContentsAtPath(folder)) {
        if (!item.isDirectory())
            names.append(item.localizedFilename());
    }
    ASSERT_EQ(names.size(), 2);
    ASSERT_NE(names[0], names[1]);
    // The entry that does not equal the decoded look-alike is the one that came from the invalid
    // bytes.
    const QString oddName = names[0] == QString::fromUtf8(lookAlike) ? names[1] : names[0];

    // The copy keeps the original bytes and gains " 1". Reading by raw bytes proves it was not
    // written under the look-alike.
    EXPECT_EQ(SelectionOperations::copyItems(folder, {oddName}), 1);
    EXPECT_EQ(readRaw(raw + "bad\xffname 1.txt"), QByteArray("odd bytes"));

    // Streaming the error description shows why the move failed, if it does.
    const SelectionOperations::MoveResult moved
        = SelectionOperations::moveItems(folder, QStringList {oddName}, folder + QStringLiteral("/Inside"));
    EXPECT_EQ(moved.moved, 1) << moved.error.description.toStdString();
    EXPECT_EQ(readRaw(raw + "Inside/" + odd), QByteArray("odd bytes"));
    EXPECT_FALSE(readRaw(raw + odd));

    // The archive holds the name's bytes (unflagged, so a reader takes them
    // as they are).
    const QString archive = folder + QStringLiteral("/Archive.zip");
    platform::Error error;
    // All items now under the folder are archived, including "Inside" and the moved file.
    ASSERT_TRUE(ZipArchiver::createArchive(archive, folder, Directory::listAllItemsInPath(folder), &error))
        << error.description.toStdString();
    // Python re-encodes each entry name to the bytes stored in the archive. It uses UTF-8 when
    // flag bit 0x800 is set and CP437 otherwise, then prints them as hex.
    const QString entries = testsupport::programOutput(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import sys, zipfile\n"
                           "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                           "    raw = i.filename.encode('utf-8' if i.flag_bits & 0x800 else 'cp437')\n"
                           "    print(raw.hex())\n"),
            archive});
    // The raw entry name, hex-encoded the same way, must be among the printed lines.
    EXPECT_TRUE(entries.split(QLatin1Char('\n')).contains(QString::fromLatin1(("Inside/" + odd).toHex())))
        << entries.toStdString();

    // Deleting by the odd name inside "Inside" fails nothing. The look-alike and the earlier copy
    // in the parent folder are untouched.
    EXPECT_EQ(SelectionOperations::deleteItems(folder + QStringLiteral("/Inside"), {oddName}), 0);
    EXPECT_FALSE(readRaw(raw + "Inside/" + odd));
    EXPECT_EQ(readRaw(raw + lookAlike), QByteArray("look-alike"));
    EXPECT_EQ(readRaw(raw + "bad\xffname 1.txt"), QByteArray("odd bytes"));
}
