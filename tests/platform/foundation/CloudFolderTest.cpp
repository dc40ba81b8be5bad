/*
 * Tests the process-wide CloudFolder instance, which both tests share. Any spelling of the same
 * existing folder must give the same identity token, while a missing or relative path counts as
 * signed out. Reads must also work from another thread. Every change of identity must emit
 * identityChanged, including when the folder is removed from disk or created again.
 */
#include <atomic>

#include <unistd.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "foundation/CloudFolder.h"
#include "foundation/DispatchQueue.h"
#include "support/TestEnvironment.h"

using platform::CloudFolder;

TEST(CloudFolder, TokenFollowsTheFolderNotItsSpelling)
{
    CloudFolder& cloud = CloudFolder::shared();
    // Nothing set yet: signed out, with an empty token and path.
    EXPECT_FALSE(cloud.isSignedIn());
    EXPECT_TRUE(cloud.identityToken().isEmpty());
    EXPECT_TRUE(cloud.containerPath().isEmpty());

    const QString base = testsupport::tempFolder();
    const QString folder = base + "/Cloud";
    QDir().mkpath(folder);
    QDir().mkpath(base + "/Other");
    // A symbolic link to the folder provides another spelling of the same folder.
    ASSERT_EQ(
        symlink(QFile::encodeName(folder).constData(), QFile::encodeName(base + "/link").constData()), 0);

    cloud.setContainerPath(folder);
    EXPECT_TRUE(cloud.isSignedIn());
    EXPECT_EQ(cloud.containerPath(), folder);
    EXPECT_EQ(cloud.defaultUbiquityContainer(), folder);
    const QByteArray token = cloud.identityToken();
    EXPECT_FALSE(token.isEmpty());

    // A trailing slash, the link with and without a slash, and a path with dot segments all lead
    // to the same folder and must give the same token.
    for (const QString& spelling :
        {folder + "/", base + "/link", base + "/link/", base + "/./Other/../Cloud"}) {
        cloud.setContainerPath(spelling);
        EXPECT_EQ(cloud.identityToken(), token) << spelling.toStdString();
    }
    // A different folder must give a different token.
    cloud.setContainerPath(base + "/Other");
    EXPECT_NE(cloud.identityToken(), token);

    // A folder that is gone, or a relative one, is no account at all.
    for (const QString& path : {base + "/missing", QString("Cloud"), QString()}) {
        cloud.setContainerPath(path);
        EXPECT_FALSE(cloud.isSignedIn()) << path.toStdString();
        EXPECT_TRUE(cloud.identityToken().isEmpty());
        EXPECT_TRUE(cloud.containerPath().isEmpty());
    }

    // Thread-safe reads.
    cloud.setContainerPath(folder);
    std::atomic<bool> same {false};
    platform::DispatchQueue queue("look-up");
    // The token is read on the queue's thread while the main thread waits in sync.
    queue.sync([&] { same = cloud.identityToken() == token; });
    EXPECT_TRUE(same);
}

TEST(CloudFolder, IdentityChangesAreSignalled)
{
    CloudFolder& cloud = CloudFolder::shared();
    const QString folder = testsupport::tempFolder() + "/Cloud";
    QDir().mkpath(folder);
    int changes = 0;
    QObject receiver;
    QObject::connect(&cloud, &CloudFolder::identityChanged, &receiver, [&] { ++changes; });

    cloud.setContainerPath(folder);
    EXPECT_EQ(changes, 1);
    // Another spelling of the same folder emits no signal.
    cloud.setContainerPath(folder + "/");
    EXPECT_EQ(changes, 1) << "the same folder is the same identity";

    // The folder disappearing signs out; its return signs in again.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // The removal is noticed without any call, so the test polls with waitFor until the second
    // change arrives.
    EXPECT_TRUE(testsupport::waitFor([&] { return changes == 2; }));
    EXPECT_FALSE(cloud.isSignedIn());
    QDir().mkpath(folder);
    EXPECT_TRUE(testsupport::waitFor([&] { return changes == 3; }));
    EXPECT_TRUE(cloud.isSignedIn());

    // Clearing the path signs out and gives the fourth change.
    cloud.setContainerPath(QString());
    EXPECT_EQ(changes, 4);
}
