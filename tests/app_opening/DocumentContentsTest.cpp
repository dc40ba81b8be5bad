// Files opened without a viewer of their own (and every detail button) stand
// for their file: opening one reads none of its bytes.
#include <sys/resource.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "app/DocumentScreens.h"
#include "document/Document.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

namespace {

qint64 peakResidentKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(DocumentContents, FilesWithoutAViewerOpenWithoutBeingRead)
{
    // A large disk image: sparse, so making it costs nothing.
    const QString image = testsupport::tempFolder() + QStringLiteral("/disk.img");
    {
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(512) << 20));
    }
    const qint64 before = peakResidentKiB();
    for (DocumentClass documentClass :
        {DocumentClass::Document, DocumentClass::SoundDocument, DocumentClass::PDFDocument}) {
        std::shared_ptr<Document> document
            = DocumentKinds::makeDocument(documentClass, QUrl::fromLocalFile(image));
        ASSERT_TRUE(document->open());
        ASSERT_TRUE(document->close());
    }
    EXPECT_LT(peakResidentKiB() - before, 64 * 1024);

    // Nothing there, or a folder: the open fails as before.
    for (const QString& path :
        {testsupport::tempFolder() + QStringLiteral("/missing.img"), testsupport::tempFolder()}) {
        EXPECT_FALSE(DocumentKinds::makeDocument(DocumentClass::Document, QUrl::fromLocalFile(path))->open());
    }
}

TEST(DocumentContents, ASaveElsewhereCopiesTheFileAndNewBytesAreWritten)
{
    QByteArray bytes;
    for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i)
        bytes.append(char(i * 7));
    const QString path = testfiles::makeFile(testsupport::tempFolder(), QStringLiteral("blob.bin"), bytes);
    std::shared_ptr<Document> document
        = DocumentKinds::makeDocument(DocumentClass::Document, QUrl::fromLocalFile(path));
    ASSERT_TRUE(document->open());
    // Asked for, the bytes are read.
    EXPECT_EQ(document->data(), bytes);

    const QString copy = testsupport::tempFolder() + QStringLiteral("/copy.bin");
    ASSERT_TRUE(
        document->save(QUrl::fromLocalFile(copy), platform::PlatformDocument::SaveOperation::ForCreating));
    EXPECT_EQ(testfiles::readFile(copy), bytes);
    EXPECT_EQ(document->fileURL(), QUrl::fromLocalFile(copy));
    EXPECT_EQ(testfiles::readFile(path), bytes);

    // A document given its bytes (a new folder's marker, say) writes them.
    const QString marker = testsupport::tempFolder() + QStringLiteral("/.empty");
    std::shared_ptr<Document> created
        = DocumentKinds::makeDocument(DocumentClass::Document, QUrl::fromLocalFile(marker));
    created->setData("marker");
    ASSERT_TRUE(
        created->save(QUrl::fromLocalFile(marker), platform::PlatformDocument::SaveOperation::ForCreating));
    EXPECT_EQ(testfiles::readFile(marker), QByteArray("marker"));
}

} // namespace
