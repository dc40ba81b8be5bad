/*
 * Tests PlatformDocument through BytesDocument, a subclass whose contents are the file's raw
 * bytes. The tests cover opening, closing, saving and reverting, the count of unsaved changes,
 * state flags, and errors whose codes are tied to a domain. They also check which thread runs the
 * completion handlers. writeFile creates the files in the test's temporary folder. Both hooks
 * record the type they were called with, so tests can check the type the document takes from a
 * file's extension.
 */
#include <atomic>
#include <thread>
#include <type_traits>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "document/PlatformDocument.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

using platform::PlatformDocument;

namespace {

// Keeps the file's bytes as its contents; can be told to fail a load.
class BytesDocument : public PlatformDocument
{
public:
    using PlatformDocument::PlatformDocument;

    // contents holds the loaded bytes and is written back by saves; lastType is the type passed to
    // the latest hook; failLoad makes the next load fail.
    QByteArray contents;
    QString lastType;
    bool failLoad = false;

protected:
    // Records the type, then fails with ReadFailed and the description "unreadable" when failLoad
    // is set; otherwise keeps the bytes.
    bool loadFromContents(const QByteArray& bytes, const QString& type, platform::Error* error) override
    {
        lastType = type;
        if (failLoad)
            return platform::fail(
                error, platform::PlatformDocument::ReadFailed, QStringLiteral("unreadable"));
        contents = bytes;
        return true;
    }
    // Hands back whatever contents holds, so a test can change what a save writes by assigning
    // contents.
    std::optional<QByteArray> contentsForType(const QString& type, platform::Error*) override
    {
        lastType = type;
        return contents;
    }
};

// Creates or replaces the named file in the temporary folder and returns its path; a failed open
// is recorded as a test failure without stopping the test.
QString writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = QDir(testsupport::tempFolder()).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

} // namespace

// The document and the file manager both number a failed write 512: an error
// answers only to the code of its own domain.
TEST(ErrorDomain, ACodeMatchesOnlyInItsOwnDomain)
{
    using platform::Error;
    using platform::FileManager;
    // An Error can't be built from a plain int and text, so every code carries the domain of its
    // enum.
    static_assert(!std::is_constructible_v<Error, int, QString>, "a bare number names no domain");
    const Error written(PlatformDocument::WriteFailed, QStringLiteral("not written"));
    EXPECT_EQ(written.domain, PlatformDocument::errorDomain());
    EXPECT_TRUE(written.is(PlatformDocument::WriteFailed));
    // WriteFailed of the file manager shares the number but not the domain, so it doesn't match.
    EXPECT_FALSE(written.is(FileManager::WriteFailed));
    EXPECT_EQ(written.codeIn<PlatformDocument::ErrorCode>(), PlatformDocument::WriteFailed);
    // codeIn yields a code only for the error's own domain and is empty for any other.
    EXPECT_FALSE(written.codeIn<FileManager::ErrorCode>().has_value());
    // withDescription keeps the domain, so the copy still matches nothing of the file manager.
    EXPECT_FALSE(written.withDescription(QStringLiteral("told again")).is(FileManager::WriteFailed));
}

TEST(PlatformDocument, OpenReadsTheFileAndReportsMissingOrUnreadableFiles)
{
    const QString path = writeFile(QStringLiteral("notes.Txt"), "hello");
    auto document = std::make_shared<BytesDocument>(QUrl::fromLocalFile(path));
    EXPECT_EQ(document->documentState(), PlatformDocument::Closed);
    // The name keeps the extension's case, and the type passed to the load is "Txt" as written.
    EXPECT_EQ(document->localizedName(), QStringLiteral("notes.Txt"));

    ASSERT_TRUE(document->open());
    EXPECT_EQ(document->contents, QByteArray("hello"));
    EXPECT_EQ(document->lastType, QStringLiteral("Txt"));
    EXPECT_EQ(document->documentState(), PlatformDocument::Normal);

    auto missing = std::make_shared<BytesDocument>(QUrl::fromLocalFile(path + QStringLiteral(".gone")));
    platform::Error error;
    // A missing file fails with a description and leaves the document Closed.
    EXPECT_FALSE(missing->open(&error));
    EXPECT_FALSE(error.description.isEmpty());
    EXPECT_EQ(missing->documentState(), PlatformDocument::Closed);

    auto unreadable = std::make_shared<BytesDocument>(QUrl::fromLocalFile(path));
    unreadable->failLoad = true;
    // The failure set by loadFromContents comes out of open with its own description.
    EXPECT_FALSE(unreadable->open(&error));
    EXPECT_EQ(error.description, QStringLiteral("unreadable"));
    EXPECT_EQ(unreadable->documentState(), PlatformDocument::Closed);
}

TEST(PlatformDocument, LargeFilesAreReadWhole)
{
    // Large files take another way in; sizes around its threshold and
    // across several large pages, every byte told apart by its place.
    for (const qsizetype size : {(qsizetype(4) << 20) - 1, qsizetype(4) << 20, (qsizetype(9) << 20) + 7}) {
        SCOPED_TRACE(size);
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char((i * 7 + i / 251) & 0xFF);
        const QString path = writeFile(QStringLiteral("large.bin"), bytes);
        auto document = std::make_shared<BytesDocument>(QUrl::fromLocalFile(path));
        ASSERT_TRUE(document->open());
        EXPECT_EQ(document->contents.size(), size);
        EXPECT_TRUE(document->contents == bytes);
    }
}

TEST(PlatformDocument, ChangeCountFollowsDoneUndoneAndCleared)
{
    auto document = std::make_shared<BytesDocument>(QUrl::fromLocalFile(writeFile(QStringLiteral("a"), "")));
    EXPECT_FALSE(document->hasUnsavedChanges());
    // Done, Done, Undone leaves a net count of one; a second Undone brings it to zero; Cleared
    // brings it to zero after a Redone.
    document->updateChangeCount(PlatformDocument::ChangeKind::Done);
    document->updateChangeCount(PlatformDocument::ChangeKind::Done);
    document->updateChangeCount(PlatformDocument::ChangeKind::Undone);
    EXPECT_TRUE(document->hasUnsavedChanges());
    document->updateChangeCount(PlatformDocument::ChangeKind::Undone);
    EXPECT_FALSE(document->hasUnsavedChanges());
    document->updateChangeCount(PlatformDocument::ChangeKind::Redone);
    document->updateChangeCount(PlatformDocument::ChangeKind::Cleared);
    EXPECT_FALSE(document->hasUnsavedChanges());
}

TEST(PlatformDocument, CloseWritesOnlyUnsavedChanges)
{
    const QString path = writeFile(QStringLiteral("a.txt"), "old");
    auto document = std::make_shared<BytesDocument>(QUrl::fromLocalFile(path));
    ASSERT_TRUE(document->open());

    // Without changes the file is left alone, even when it changed meanwhile.
    writeFile(QStringLiteral("a.txt"), "changed elsewhere");
    // Contents changed in memory without a counted change, so close must not write, even over the
    // newer file on disk.
    document->contents = "mine";
    ASSERT_TRUE(document->close());
    EXPECT_EQ(testfiles::readFile(path), QByteArray("changed elsewhere"));
    // Tested with & since the state is a set of flags.
    EXPECT_TRUE(document->documentState() & PlatformDocument::Closed);

    ASSERT_TRUE(document->open());
    document->contents = "mine";
    // A counted change makes the close write the contents and clear the count.
    document->updateChangeCount(PlatformDocument::ChangeKind::Done);
    ASSERT_TRUE(document->close());
    EXPECT_EQ(testfiles::readFile(path), QByteArray("mine"));
    EXPECT_FALSE(document->hasUnsavedChanges());
}

TEST(PlatformDocument, SaveReplacesTheFileAndAdoptsTheUrl)
{
    const QString first = writeFile(QStringLiteral("first.txt"), "first");
    const QString second = writeFile(QStringLiteral("second.md"), "existing");
    auto document = std::make_shared<BytesDocument>(QUrl::fromLocalFile(first));
    document->contents = "new contents";
    document->updateChangeCount(PlatformDocument::ChangeKind::Done);

    // The same save is run with both operations; on the second pass the target already holds the
    // first pass's output.
    for (auto operation :
        {PlatformDocument::SaveOperation::ForCreating, PlatformDocument::SaveOperation::ForOverwriting}) {
        ASSERT_TRUE(document->save(QUrl::fromLocalFile(second), operation));
        EXPECT_EQ(testfiles::readFile(second), QByteArray("new contents"));
        // The type passed to the save comes from the target's extension, "md", and the document
        // adopts the target as its file.
        EXPECT_EQ(document->lastType, QStringLiteral("md"));
        EXPECT_EQ(document->filePath(), second);
        EXPECT_FALSE(document->hasUnsavedChanges());
        EXPECT_EQ(document->documentState(), PlatformDocument::Normal);
    }
    // The document's first file is left as it was.
    EXPECT_EQ(testfiles::readFile(first), QByteArray("first"));
    // The atomic write leaves no temporary file behind.
    EXPECT_EQ(QDir(testsupport::tempFolder()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST(PlatformDocument, FailedSaveKeepsTheOldFileAndTheChanges)
{
    const QString path = writeFile(QStringLiteral("a.txt"), "old");
    auto document = std::make_shared<BytesDocument>(QUrl::fromLocalFile(path));
    ASSERT_TRUE(document->open());
    document->contents = "new";
    document->updateChangeCount(PlatformDocument::ChangeKind::Done);

    // A directory named folder.txt stands where the file would go, so writing there fails.
    const QString blocked = QDir(testsupport::tempFolder()).filePath(QStringLiteral("folder.txt"));
    ASSERT_TRUE(QDir().mkpath(blocked));
    platform::Error error;
    EXPECT_FALSE(document->save(
        QUrl::fromLocalFile(blocked), PlatformDocument::SaveOperation::ForOverwriting, &error));
    EXPECT_FALSE(error.description.isEmpty());
    // A failed save sets the SavingError flag and keeps both the changes and the old file path.
    EXPECT_TRUE(document->documentState() & PlatformDocument::SavingError);
    EXPECT_TRUE(document->hasUnsavedChanges());
    EXPECT_EQ(document->filePath(), path);

    // A close whose save fails reports the failure.
    ASSERT_TRUE(QFile::remove(path));
    // The document's own path is turned into a directory, so the save that close attempts for its
    // pending change fails.
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_FALSE(document->close());
    EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST(PlatformDocument, RevertRereadsTheFileAndForgetsChanges)
{
    const QString path = writeFile(QStringLiteral("a.txt"), "on disk");
    auto document = std::make_shared<BytesDocument>(QUrl::fromLocalFile(path));
    ASSERT_TRUE(document->open());
    document->contents = "edited";
    document->updateChangeCount(PlatformDocument::ChangeKind::Done);
    // Reverting to its own URL reads the file again and drops the edit, so the close that follows
    // has nothing to write.
    ASSERT_TRUE(document->revert(document->fileURL()));
    EXPECT_EQ(document->contents, QByteArray("on disk"));
    EXPECT_FALSE(document->hasUnsavedChanges());
    ASSERT_TRUE(document->close());
    EXPECT_EQ(testfiles::readFile(path), QByteArray("on disk"));
}

TEST(PlatformDocument, CompletionRunsOnTheAskingThread)
{
    const QString path = writeFile(QStringLiteral("a.txt"), "x");
    auto document = std::make_shared<BytesDocument>(QUrl::fromLocalFile(path));

    // From the main thread: later, on the main thread.
    bool called = false;
    bool onMain = false;
    // Called on the main thread, the handler is expected to run later on the main thread, not
    // before the call returns.
    document->openWithCompletionHandler([&](bool ok) {
        called = ok;
        onMain = platform::isMainThread();
    });
    EXPECT_FALSE(called);
    ASSERT_TRUE(testsupport::waitFor([&] { return called; }));
    EXPECT_TRUE(onMain);

    // From a serial queue: on that queue, before the call returns.
    platform::DispatchQueue queue(QStringLiteral("test queue"));
    std::atomic<bool> onQueue = false;
    std::atomic<bool> done = false;
    // From a serial queue the handler runs on that queue before closeWithCompletionHandler
    // returns, so done already sees onQueue set.
    queue.sync([&] {
        document->closeWithCompletionHandler([&](bool ok) { onQueue = ok && queue.isCurrent(); });
        done = onQueue.load();
    });
    EXPECT_TRUE(done);
}

TEST(PlatformDocument, SavingForCreatingNewNeverReplacesAFile)
{
    const QString folder = testsupport::tempFolder();
    const QString fresh = QDir(folder).filePath(QStringLiteral("fresh.txt"));
    BytesDocument document(QUrl::fromLocalFile(fresh));
    document.contents = "new";
    // ForCreatingNew to a path that does not exist yet writes the file and leaves the document
    // Normal.
    ASSERT_TRUE(document.save(QUrl::fromLocalFile(fresh), PlatformDocument::SaveOperation::ForCreatingNew));
    EXPECT_EQ(testfiles::readFile(fresh), QByteArray("new"));
    EXPECT_EQ(document.documentState(), PlatformDocument::Normal);

    const QString taken = writeFile(QStringLiteral("taken.txt"), "someone else's");
    BytesDocument second(QUrl::fromLocalFile(taken));
    second.contents = "mine";
    platform::Error error;
    // ForCreatingNew fails when the target exists and leaves that file's bytes unchanged.
    EXPECT_FALSE(
        second.save(QUrl::fromLocalFile(taken), PlatformDocument::SaveOperation::ForCreatingNew, &error));
    EXPECT_FALSE(error.description.isEmpty());
    EXPECT_EQ(testfiles::readFile(taken), QByteArray("someone else's"));
    // Nothing is left behind under a hidden name.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);
    // The usual creating save replaces, as the companions' saves expect.
    EXPECT_TRUE(second.save(QUrl::fromLocalFile(taken), PlatformDocument::SaveOperation::ForCreating));
    // The same target saved with ForCreating is replaced.
    EXPECT_EQ(testfiles::readFile(taken), QByteArray("mine"));
}
