/*
 * Tests Document and TextDocument reading and writing files under the test folder given by pathIn.
 * A document is built from a file URL, opened, changed through setText, setAttributedText or a
 * plain-text buffer, marked dirty with updateChangeCount(Done), then closed or saved, and the
 * bytes on disk are compared afterwards. Plain text keeps the encoding, byte-order mark and line
 * endings the file had; rich text's format follows the exact lower-case extension, and a
 * successful rich close also writes a dot-prefixed plain-text companion. Completion handlers may
 * run on a document queue, so the state they touch is atomic or locked.
 */
#include <atomic>
#include <mutex>

#include <QDir>
#include <QFile>
#include <QStringEncoder>

#include <gtest/gtest.h>

#include "core/Context.h"
#include "core/TextDocument.h"
#include "document/Document.h"
#include "foundation/DispatchQueue.h"
#include "support/AddressSpaceCap.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "text/RTFD.h"

using namespace testfiles;

// Companion names come only from the last path component: the thumbnail appends .thumbnail to the
// full name, the plain-text companion replaces only the last extension with .txt, and
// companionPath with true puts the full name, extension included, in the %@ slot.
TEST(Document, CompanionsLieBesideTheDocument)
{
    // The folder's own name holds the document's name: only the last
    // component is used.
    const QString folder = QStringLiteral("/data/Trip.jpg stuff/Notes.rta");
    EXPECT_EQ(Document::thumbnailCompanionPath(folder + QStringLiteral("/Trip.jpg")),
        folder + QStringLiteral("/.Trip.jpg.thumbnail"));
    EXPECT_EQ(Document::plainTextCompanionPath(folder + QStringLiteral("/Notes.rta")),
        folder + QStringLiteral("/.Notes.txt"));
    EXPECT_EQ(Document::plainTextCompanionPath(QStringLiteral("/d/my.notes.rtf")),
        QStringLiteral("/d/.my.notes.txt"));
    EXPECT_EQ(Document::companionPath(QStringLiteral("/d/Budget.csv"), QStringLiteral(".%@.metadata"), true),
        QStringLiteral("/d/.Budget.csv.metadata"));
}

TEST(Document, KeepsBytesUnchangedAndClearsTheNewFlagOnOpen)
{
    const QString path = pathIn(QStringLiteral("blob.bin"));
    // The length is given so the embedded zero byte stays in the data.
    const QByteArray bytes("\x00\xff\x10 binary", 10);
    writeFile(path, bytes);
    auto document = std::make_shared<Document>(QUrl::fromLocalFile(path));
    // Set before open so the test shows that open clears it.
    document->setIsNewDocument(true);
    ASSERT_TRUE(document->open());
    EXPECT_FALSE(document->isNewDocument());
    EXPECT_EQ(document->data(), bytes);

    const QString copy = pathIn(QStringLiteral("copy.bin"));
    // Saving for creating at another URL writes the same bytes there.
    ASSERT_TRUE(
        document->save(QUrl::fromLocalFile(copy), platform::PlatformDocument::SaveOperation::ForCreating));
    EXPECT_EQ(readFile(copy), bytes);
}

TEST(TextDocument, DecodesPlainFiles)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        QString text;
        QByteArray saved;
    };
    const QString rtfSource = QStringLiteral("{\\rtf1\\ansi {\\b Bold}}");
    const Case cases[] = {
        {"empty.txt", QByteArray(), QString(), QByteArray()},
        {"utf8.txt", QStringLiteral("Grüße ✓ 😀").toUtf8(), QStringLiteral("Grüße ✓ 😀"),
            QStringLiteral("Grüße ✓ 😀").toUtf8()},
        // Not valid UTF-8: read as code page 1252 and written back in it.
        {"latin1.txt", QByteArray("caf\xe9 na\xefve \x93\x80\x94"), QStringLiteral("café naïve “€”"),
            QByteArray("caf\xe9 na\xefve \x93\x80\x94")},
        // A byte-order mark names the form, kept on writing.
        {"utf16.txt", QByteArray("\xff\xfeH\0i\0", 6), QStringLiteral("Hi"), QByteArray("\xff\xfeH\0i\0", 6)},
        // Upper-case RTF is not rich: the source shows as plain text.
        {"Story.RTF", rtfSource.toUtf8(), rtfSource, rtfSource.toUtf8()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = pathIn(QString::fromLatin1(c.name));
        writeFile(path, c.bytes);
        auto document = std::make_shared<TextDocument>(QUrl::fromLocalFile(path));
        EXPECT_FALSE(document->isRichText());
        ASSERT_TRUE(document->open());
        EXPECT_EQ(document->text(), c.text);
        // An empty file gives an empty but non-null string.
        EXPECT_FALSE(document->text().isNull());
        // Marking a change makes close write the file, so the saved bytes show the text
        // round-trips in the form it was read in.
        document->updateChangeCount(platform::PlatformDocument::ChangeKind::Done);
        ASSERT_TRUE(document->close());
        EXPECT_EQ(readFile(path), c.saved);
    }
}

// A long text handed over as the editor's buffer is written in pieces: each
// form and line ending as the file had it, the byte-order mark once, and a
// character of two units whole where a piece ends inside it.
TEST(TextDocument, ABufferIsSavedInPiecesInTheFilesForm)
{
    // kPiece - 1 letters put the emoji's first unit at index 1048575 and its second at 1048576, so
    // the first cut at 1048576 units falls between them.
    constexpr int kPiece = 1 << 20; // where the document cuts the text
    // An emoji's two units on both sides of the first cut; lines after it.
    const QString text = QString(kPiece - 1, QLatin1Char('a')) + QStringLiteral("\U0001F600 ok\nline two\n");
    const QString typed = QStringLiteral("typed\n");
    QStringEncoder utf16(QStringEncoder::Utf16LE);
    // Turns each line feed into CR LF, the line ending the UTF-16 file uses.
    const auto crlf = [](QString lines) { return lines.replace(QLatin1Char('\n'), QLatin1String("\r\n")); };
    struct Case
    {
        const char* name;
        QByteArray bytes;
        QByteArray saved; // with `typed` at the end
    };
    const Case cases[] = {
        {"utf8.txt", text.toUtf8(), (text + typed).toUtf8()},
        {"utf16.txt", "\xff\xfe" + QByteArray(utf16.encode(crlf(text))),
            "\xff\xfe" + QByteArray(utf16.encode(crlf(text + typed)))},
        // A stray byte in UTF-8 is kept as it was.
        {"stray.txt", text.toUtf8() + "\xff\n", text.toUtf8() + "\xff\n" + typed.toUtf8()},
        // Code page 1252 (which falls back to UTF-8 for a character it lacks) is written whole.
        {"latin1.txt", "caf\xe9\n" + QByteArray(kPiece, 'b') + '\n',
            "caf\xe9\n" + QByteArray(kPiece, 'b') + "\ntyped\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = pathIn(QString::fromLatin1(c.name));
        writeFile(path, c.bytes);
        auto document = std::make_shared<TextDocument>(QUrl::fromLocalFile(path));
        ASSERT_TRUE(document->open());
        platform::PlainTextBuffer buffer(document->text());
        // Appends typed at the end: zero units replaced at the buffer's length.
        buffer.replace(buffer.length(), 0, typed);
        document->setText(buffer);
        // Compared with == inside EXPECT_TRUE so a failure reports the expression instead of
        // printing both megabyte-sized values.
        EXPECT_TRUE(document->text() == buffer.toString());
        document->updateChangeCount(platform::PlatformDocument::ChangeKind::Done);
        ASSERT_TRUE(document->close());
        EXPECT_TRUE(readFile(path) == c.saved);
    }
}

TEST(TextDocument, RichnessFollowsTheExactExtension)
{
    for (const char* name : {"a.rta", "a.rtf", "a.rtfd"})
        EXPECT_TRUE(TextDocument(QUrl::fromLocalFile(pathIn(QString::fromLatin1(name)))).isRichText())
            << name;
    for (const char* name : {"a.txt", "a.RTF", "a.Rta", "rtf", "a.rtf.txt"})
        EXPECT_FALSE(TextDocument(QUrl::fromLocalFile(pathIn(QString::fromLatin1(name)))).isRichText())
            << name;
}

// Rich text takes tens of times its file's size in memory: one that would
// not fit is refused before it is read, with the sizes, where a plain text
// of the same size still opens.
TEST(TextDocument, ARichTextIsRefusedWhenItsFormattingWouldNotFit)
{
    const QString folder = testsupport::tempFolder();
    // Caps the address space at 512 MiB; each 16 MiB file is made by resize, and under this cap
    // the rich one must be refused while the plain one still opens.
    testsupport::AddressSpaceCap cap(qint64(512) << 20);
    ASSERT_TRUE(cap.isSet());
    const struct
    {
        const char* name;
        bool opens;
    } cases[] = {{"Notes.rtf", false}, {"Notes.txt", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QDir(folder).filePath(QString::fromLatin1(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(16) << 20));
        file.close();
        auto document = std::make_shared<TextDocument>(QUrl::fromLocalFile(path));
        platform::Error error;
        EXPECT_EQ(document->open(&error), c.opens);
        if (!c.opens) {
            // The message names the file in typographic quotes and begins its sizes with 16.
            EXPECT_TRUE(error.description.startsWith(
                QStringLiteral("“%1” is too large to open: it holds 16").arg(QString::fromLatin1(c.name))))
                << error.description.toStdString();
        }
    }
}

TEST(TextDocument, PlainCloseWritesNoCompanion)
{
    const QString path = pathIn(QStringLiteral("Notes.txt"));
    writeFile(path, "plain");
    auto document = std::make_shared<TextDocument>(QUrl::fromLocalFile(path));
    ASSERT_TRUE(document->open());
    document->setText(QStringLiteral("changed"));
    document->updateChangeCount(platform::PlatformDocument::ChangeKind::Done);
    ASSERT_TRUE(document->close());
    EXPECT_EQ(readFile(path), QByteArray("changed"));
    // A plain file gets no companion, although its own name would map to .Notes.txt.
    EXPECT_FALSE(QFile::exists(pathIn(QStringLiteral(".Notes.txt"))));
}

TEST(TextDocument, RichCloseWritesThePlainTextCompanion)
{
    const QString path = pathIn(QStringLiteral("Notes.rtf"));
    writeFile(path, "{\\rtf1\\ansi old}");
    auto document = std::make_shared<TextDocument>(QUrl::fromLocalFile(path));
    ASSERT_TRUE(document->open());
    ASSERT_TRUE(document->attributedText());
    EXPECT_EQ(document->attributedText()->string(), QStringLiteral("old"));

    platform::TextAttributes bold;
    bold.bold = true;
    platform::AttributedString rich(QStringLiteral("Grüße "), {});
    rich.append(QStringLiteral("bold"), bold);
    document->setAttributedText(rich);
    document->updateChangeCount(platform::PlatformDocument::ChangeKind::Done);
    // The handler may run on the document's queue.
    std::atomic<bool> done = false;
    std::atomic<bool> result = false;
    document->closeWithCompletionHandler([&](bool ok) {
        result = ok;
        done = true;
    });
    ASSERT_TRUE(testsupport::waitFor([&] { return done.load(); }));
    EXPECT_TRUE(result);
    // The companion holds the text without attributes as UTF-8, and text() reflects the attributed
    // text set before closing.
    EXPECT_EQ(readFile(pathIn(QStringLiteral(".Notes.txt"))), QStringLiteral("Grüße bold").toUtf8());
    EXPECT_EQ(document->text(), QStringLiteral("Grüße bold"));

    // The saved file reads back with its attributes.
    auto reopened = std::make_shared<TextDocument>(QUrl::fromLocalFile(path));
    ASSERT_TRUE(reopened->open());
    ASSERT_TRUE(reopened->attributedText());
    // Reopening the saved RTF gives back the same string with the same attributes.
    EXPECT_EQ(*reopened->attributedText(), rich);
    EXPECT_FALSE(reopened->containsAttachments());
}

TEST(TextDocument, FailedCloseWritesNoCompanion)
{
    const QString path = pathIn(QStringLiteral("Notes.rtf"));
    writeFile(path, "{\\rtf1\\ansi old}");
    auto document = std::make_shared<TextDocument>(QUrl::fromLocalFile(path));
    ASSERT_TRUE(document->open());
    document->setAttributedText(platform::AttributedString(QStringLiteral("new")));
    document->updateChangeCount(platform::PlatformDocument::ChangeKind::Done);
    // A folder now stands where the file was: the save must fail.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_FALSE(document->close());
    EXPECT_FALSE(QFileInfo::exists(pathIn(QStringLiteral(".Notes.txt"))));
}

TEST(TextDocument, AttachmentsAreReported)
{
    auto document = std::make_shared<TextDocument>(QUrl::fromLocalFile(pathIn(QStringLiteral("a.rtf"))));
    EXPECT_FALSE(document->containsAttachments());
    // The report follows the attributed text set on the document, with no open or save needed.
    platform::AttributedString rich(QStringLiteral("picture: "));
    rich.appendAttachment(
        platform::TextAttachment {QStringLiteral("p.png"), QByteArray("\x89PNG"), QSizeF()});
    document->setAttributedText(rich);
    EXPECT_TRUE(document->containsAttachments());
}

TEST(TextDocument, RichFormatsFollowTheExtension)
{
    platform::TextAttributes styled;
    styled.bold = true;
    styled.italic = true;
    styled.foregroundColor = QColor(200, 10, 10);
    platform::AttributedString rich(QStringLiteral("plain "));
    rich.append(QStringLiteral("styled {braces} \\ 😀"), styled);

    struct Case
    {
        const char* name;
        QByteArray magic;
    };
    // Each extension writes its own format, checked by the leading bytes, and reads back with its
    // styling.
    for (const Case& c : {Case {"a.rtf", "{\\rtf"}, Case {"a.rtfd", "rtfd"}, Case {"a.rta", "bplist00"}}) {
        SCOPED_TRACE(c.name);
        const QString path = pathIn(QString::fromLatin1(c.name));
        auto document = std::make_shared<TextDocument>(QUrl::fromLocalFile(path));
        document->setAttributedText(rich);
        ASSERT_TRUE(
            document->save(document->fileURL(), platform::PlatformDocument::SaveOperation::ForCreating));
        EXPECT_TRUE(readFile(path).startsWith(c.magic));

        auto reopened = std::make_shared<TextDocument>(QUrl::fromLocalFile(path));
        ASSERT_TRUE(reopened->open());
        ASSERT_TRUE(reopened->attributedText());
        EXPECT_EQ(reopened->attributedText()->string(), rich.string());
        // Index 8 lies inside the styled run, because the unstyled "plain " covers indices 0 to 5.
        const platform::TextAttributes back = reopened->attributedText()->attributesAt(8);
        EXPECT_TRUE(back.bold && back.italic);
        EXPECT_EQ(back.foregroundColor, styled.foregroundColor);
    }
}

TEST(TextDocument, UnreadableRichDataOpensWithoutRichText)
{
    const QString path = pathIn(QStringLiteral("broken.rta"));
    // Starts with the marker the .rta format writes but holds nothing readable after it.
    writeFile(path, "bplist00 not really");
    auto document = std::make_shared<TextDocument>(QUrl::fromLocalFile(path));
    // The existing companion is written first so the test can show a failed close leaves it alone.
    writeFile(pathIn(QStringLiteral(".broken.txt")), "old companion");
    ASSERT_TRUE(document->open());
    EXPECT_FALSE(document->attributedText());
    EXPECT_FALSE(document->containsAttachments());

    // It is never written back as empty text, and its companion stays.
    document->updateChangeCount(platform::PlatformDocument::ChangeKind::Done);
    // With no attributed text, close reports failure instead of saving, leaving both files byte
    // for byte.
    EXPECT_FALSE(document->close());
    EXPECT_EQ(readFile(path), QByteArray("bplist00 not really"));
    EXPECT_EQ(readFile(pathIn(QStringLiteral(".broken.txt"))), QByteArray("old companion"));
}

TEST(TextDocument, PackageFoldersStayPackages)
{
    const QString path = pathIn(QStringLiteral("Notes.rtfd"));
    // Written as a package folder; after the close the path must still be a folder.
    ASSERT_TRUE(platform::RTFD::writePackage(platform::AttributedString(QStringLiteral("first")), path));
    auto document = std::make_shared<TextDocument>(QUrl::fromLocalFile(path));
    ASSERT_TRUE(document->open());
    ASSERT_TRUE(document->attributedText());
    EXPECT_EQ(document->attributedText()->string(), QStringLiteral("first"));

    document->setAttributedText(platform::AttributedString(QStringLiteral("second")));
    document->updateChangeCount(platform::PlatformDocument::ChangeKind::Done);
    ASSERT_TRUE(document->close());
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_EQ(readFile(pathIn(QStringLiteral(".Notes.txt"))), QByteArray("second"));
    const std::optional<platform::AttributedString> back = platform::RTFD::readPackage(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->string(), QStringLiteral("second"));
}

TEST(Document, OpensQueuedOnTheDocumentQueueRunInOrder)
{
    std::mutex mutex;
    QStringList opened;
    std::vector<std::shared_ptr<Document>> documents;
    for (const char* name : {"first.txt", "second.txt", "third.txt"}) {
        writeFile(pathIn(QString::fromLatin1(name)), name);
        documents.push_back(
            std::make_shared<Document>(QUrl::fromLocalFile(pathIn(QString::fromLatin1(name)))));
    }
    int completed = 0;
    for (const auto& document : documents) {
        // Each open is started from a task on the same queue; capturing document by value keeps it
        // alive until its handler runs.
        Context::iCloudQueue().async([&, document] {
            document->openWithCompletionHandler([&, document](bool ok) {
                // Handlers are expected to run on the queue they were started from, in the order
                // the opens were queued.
                EXPECT_TRUE(Context::iCloudQueue().isCurrent());
                std::lock_guard lock(mutex);
                opened.append(QString::fromUtf8(document->data()));
                // ok adds 0 or 1, so completed counts the successful opens.
                completed += ok;
            });
        });
    }
    // Every handler runs on this queue, so once it is idle all three have finished.
    Context::iCloudQueue().waitUntilIdle();
    std::lock_guard lock(mutex);
    EXPECT_EQ(completed, 3);
    EXPECT_EQ(opened.join(QLatin1Char(' ')), QStringLiteral("first.txt second.txt third.txt"));
}
