/*
 * Prepares each FTP test with a fresh temporary base holding the served root beside an "outside"
 * folder and a "root-sibling" folder, each with a secret file, then starts the server on the root.
 * Afterwards the server stops and those folders are checked unchanged.
 */
#include "FtpFixture.h"

#include <QDir>

#include "support/TestEnvironment.h"

using namespace ftptest;

void FtpFixture::SetUp()
{
    m_base = testsupport::tempFolder();
    m_root = m_base + QStringLiteral("/root");
    m_outside = m_base + QStringLiteral("/outside");
    m_sibling = m_base + QStringLiteral("/root-sibling");
    for (const QString& folder : {m_root, m_outside + QStringLiteral("/dir"), m_sibling})
        QDir().mkpath(folder);
    writeFile(m_outside + QStringLiteral("/secret.txt"), "top secret");
    writeFile(m_sibling + QStringLiteral("/secret.txt"), "top secret");
    ASSERT_TRUE(m_server.start(m_root));
}

void FtpFixture::TearDown()
{
    m_server.stop();
    EXPECT_EQ(readFile(m_outside + QStringLiteral("/secret.txt")), "top secret");
    EXPECT_EQ(readFile(m_sibling + QStringLiteral("/secret.txt")), "top secret");
    EXPECT_TRUE(QDir(m_outside + QStringLiteral("/dir")).exists());
    // Two entries, secret.txt and dir, so any file a command created outside fails here; the
    // sibling must hold only its secret.
    EXPECT_EQ(QDir(m_outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 2);
    EXPECT_EQ(QDir(m_sibling).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 1);
}

void FtpFixture::openSession(Client& client)
{
    ASSERT_TRUE(client.connectAndGreet(m_server.port()));
    ASSERT_TRUE(client.login());
}
