#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "core/Directory.h"
#include "support/TestEnvironment.h"
#include "web/DownloadItem.h"

namespace {

void touch(const QString& folder, const QString& name)
{
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

TEST(DownloadItemTest, NamesFollowTheAddress)
{
    const QString longBase = QString(300, QLatin1Char('a'));
    const struct
    {
        QString address;
        QString name;
    } cases[] = {
        {"http://host/docs/report.pdf", "report.pdf"},
        {"http://host/a%20b.pdf", "a b.pdf"},
        {"http://host/clip.mp4?x=1", "Video.mp4"},
        {"http://host/clip.MP4", "clip.MP4"},
        {"http://host/page.php?id=3", "page.php?id=3"},
        {"http://host/dir/", "WebPage.htm"},
        {"http://host/dir", "WebPage.htm"},
        {"https://www.youtube.com/watch?v=abcdefghijk", "Video.mp4"},
        {"http://a.b", "a.b"},
        // Names from outside never leave the folder or hide themselves.
        {"http://host/%2F..%2F..%2Fx", "_.._.._x"},
        {"http://host/a%00b.txt", "a_b.txt"},
        {"http://host/a%5Cb.txt", "a_b.txt"},
        {"http://host/a%0Ab.txt", "a_b.txt"},
        {"http://host/.bashrc", "_bashrc"},
        {"http://host/%2E%2E", "WebPage.htm"},
        {"http://host/x/..", "WebPage.htm"},
        // A component that is not UTF-8 once decoded stays as it was sent.
        {"http://host/caf%E9.txt", "caf%E9.txt"},
        {"http://host/" + longBase + ".pdf", QString(251, QLatin1Char('a')) + ".pdf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DownloadItem::filenameForSourceUrlString(c.address), c.name) << c.address.toStdString();
}

TEST(DownloadItemTest, LongNamesAreCutOnCharacterBoundaries)
{
    const QString name = DownloadItem::safeFilename(QString(200, QChar(0x00e9)) + QStringLiteral(".txt"));
    EXPECT_LE(name.toUtf8().size(), 255);
    EXPECT_TRUE(name.endsWith(QLatin1String(".txt")));
    EXPECT_EQ(name.size(), 125 + 4);
}

TEST(DownloadItemTest, TakenNamesGetTheNextFreeOne)
{
    const QString folder = Directory::downloadsDirectory();
    touch(folder, "Video.mp4");
    EXPECT_EQ(DownloadItem("http://host/clip.mp4").filename(), "Video 1.mp4");
    touch(folder, "Video 1.mp4");
    EXPECT_EQ(DownloadItem("http://host/clip.mp4").filename(), "Video 2.mp4");
    touch(folder, "Report 2024.pdf");
    EXPECT_EQ(DownloadItem::uniqueFilenameInFolder(folder, "Report 2024.pdf"), "Report 2025.pdf");
    touch(folder, "My File.pdf");
    EXPECT_EQ(DownloadItem::uniqueFilenameInFolder(folder, "My File.pdf"), "My File 1.pdf");
    touch(folder, "Video 0.mp4");
    EXPECT_EQ(DownloadItem::uniqueFilenameInFolder(folder, "Video 0.mp4"), "Video 0 1.mp4");

    // A taken name at the file systems' limit gets a free name that fits,
    // decided as the download is made, before anything is fetched.
    const QString longest = QString(251, QLatin1Char('d')) + QStringLiteral(".pdf");
    touch(folder, longest);
    EXPECT_EQ(DownloadItem("http://host/" + longest).filename(), QString(249, QLatin1Char('d')) + " 1.pdf");

    const DownloadItem item("http://host/report.pdf");
    EXPECT_EQ(item.destinationUrlString(), QUrl::fromLocalFile(folder + "/report.pdf").toString());
    EXPECT_EQ(item, DownloadItem("http://host/report.pdf", "other.pdf"));
}

TEST(DownloadItemTest, ListsRoundTripAndBadDataIsRefused)
{
    DownloadItem item("http://host/big.iso");
    item.setDownloadItemStatus(DownloadItem::Failed);
    item.setBytesDownloaded(5'000'000'000LL);
    item.setBytesTotal(6'000'000'000LL);
    item.setResumeData("resume");
    item.setErrorMessage("broken");
    const std::optional<QList<DownloadItem>> back
        = DownloadItem::decodeList(DownloadItem::encodeList({item, item}));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2);
    EXPECT_EQ(back->at(0).filename(), "big.iso");
    EXPECT_EQ(back->at(0).bytesDownloaded(), 5'000'000'000LL);
    EXPECT_EQ(back->at(0).bytesTotal(), 6'000'000'000LL);
    EXPECT_EQ(back->at(0).resumeData(), "resume");
    EXPECT_EQ(back->at(0).errorMessage(), "broken");
    EXPECT_EQ(back->at(0).downloadItemStatus(), DownloadItem::Failed);

    EXPECT_FALSE(DownloadItem::decodeList("not an archive"));
    EXPECT_FALSE(DownloadItem::decodeList(QByteArray()));
}

} // namespace
