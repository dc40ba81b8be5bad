/*
 * Tests that FTP sessions stay inside the root. SetUp adds an inner folder and symlinks that lead
 * outside: link-file and inner/link-file point at the outside secret.txt, and link-dir points at
 * the outside folder. Every command that would reach outside must answer 550, whether through
 * "..", an absolute path or a symlink. That covers renames across the boundary. DELE on a symlink
 * and RMD on a non-empty folder are checked as well. The second test checks that
 * SelectionOperations::deleteItems removes a document's hidden companion files. It also checks
 * that no FTP command reads, writes, renames onto or deletes a companion-style name, while an
 * ordinary hidden file is still served.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "FtpFixture.h"
#include "core_ui/SelectionOperations.h"

using namespace ftptest;

class FtpConfinement : public FtpFixture
{
protected:
    void SetUp() override
    {
        FtpFixture::SetUp();
        QDir(m_root).mkpath(QStringLiteral("inner"));
        // The results of QFile::link are not checked here.
        QFile::link(m_outside + QStringLiteral("/secret.txt"), path(QStringLiteral("link-file")));
        QFile::link(m_outside, path(QStringLiteral("link-dir")));
        // This link also keeps inner non-empty for the RMD check at the end.
        QFile::link(m_outside + QStringLiteral("/secret.txt"), path(QStringLiteral("inner/link-file")));
    }
};

// Nothing outside the root is listed, sent, written or removed, whatever the
// path's spelling or the symlinks on its way. Checked again in TearDown.
TEST_F(FtpConfinement, NothingOutsideTheRoot)
{
    struct Case
    {
        const char* command;
        const char* code;
    };
    const Case cases[] = {
        {"CWD ../..", "550"},
        {"CWD ../outside", "550"},
        {"CWD /../root-sibling", "550"},
        {"CWD link-dir", "550"},
        {"CWD link-dir/dir", "550"},
        {"RETR ../outside/secret.txt", "550"},
        {"RETR ../root-sibling/secret.txt", "550"},
        {"RETR /../outside/secret.txt", "550"},
        {"RETR link-file", "550"},
        {"RETR link-dir/secret.txt", "550"},
        {"RETR /x", "550"},
        {"SIZE link-file", "550"},
        {"MDTM ../outside/secret.txt", "550"},
        {"LIST ../outside", "550"},
        {"LIST link-dir", "550"},
        {"LIST -la ../root-sibling", "550"},
        {"NLST link-dir", "550"},
        {"STOR ../outside/new.txt", "550"},
        {"STOR link-file", "550"},
        {"STOR link-dir/new.txt", "550"},
        {"APPE link-file", "550"},
        {"MKD ../outside/evil", "550"},
        {"MKD link-dir/evil", "550"},
        {"DELE ../outside/secret.txt", "550"},
        {"DELE link-dir/secret.txt", "550"},
        {"RMD ../outside/dir", "550"},
        {"RMD link-dir", "550"},
        {"RMD link-dir/dir", "550"},
        {"RNFR ../outside/secret.txt", "550"},
        {"RNFR link-dir/secret.txt", "550"},
    };
    Client client;
    openSession(client);
    for (const Case& item : cases)
        EXPECT_EQ(client.command(item.command).left(4), QByteArray(item.code) + ' ') << item.command;

    // Moving an item out through a symlinked folder is refused too.
    writeFile(path(QStringLiteral("mine.txt")), "mine");
    // The source is inside the root, so RNFR is accepted and the refusal has to come at RNTO.
    EXPECT_EQ(client.command("RNFR mine.txt").left(4), "350 ");
    EXPECT_EQ(client.command("RNTO link-dir/mine.txt").left(4), "550 ");
    EXPECT_EQ(client.command("RNTO ../outside/mine.txt").left(4), "550 ");

    // A symlink is removed as itself; its target stays (TearDown checks it).
    EXPECT_EQ(client.command("DELE link-file").left(4), "250 ");
    // isSymLink is false once the path is gone, so this shows the link itself was removed.
    EXPECT_FALSE(QFileInfo(path(QStringLiteral("link-file"))).isSymLink());
    // A folder holding anything (symlinks too) is not removed.
    EXPECT_EQ(client.command("RMD inner").left(4), "550 ");
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("inner"))));
}

// A document deleted in the folder browser takes its companions along, and
// no command reaches a companion by name, the document's own or left over.
TEST_F(FtpConfinement, CompanionsGoWithTheirDocumentAndAreNeverServed)
{
    writeFile(path(QStringLiteral("New Document.rtf")), "{\\rtf1 typed}");
    writeFile(path(QStringLiteral(".New Document.txt")), "typed");
    writeFile(path(QStringLiteral("Sheet.CSV")), "1,2");
    writeFile(path(QStringLiteral(".Sheet.CSV.metadata")), "<Tabulon/>");
    writeFile(path(QStringLiteral("kept.rta")), "rich");
    writeFile(path(QStringLiteral(".kept.txt")), "kept text");
    writeFile(path(QStringLiteral(".kept.rta.thumbnail")), "thumb");
    writeFile(path(QStringLiteral(".orphan.txt")), "left by an older version");
    writeFile(path(QStringLiteral(".profile")), "a guest's own hidden file");

    // Deleting the documents must also remove ".New Document.txt" and ".Sheet.CSV.metadata", their
    // companions.
    EXPECT_EQ(SelectionOperations::deleteItems(m_root, {"New Document.rtf", "Sheet.CSV"}), 0);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral(".New Document.txt"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral(".Sheet.CSV.metadata"))));

    // These cover companions of a kept document, an orphan one, and new companion-style names made
    // by STOR, APPE or MKD, including spellings through "/" and "inner/..".
    const char* const refused[] = {"RETR .New Document.txt", "RETR .kept.txt", "RETR /.kept.txt",
        "RETR inner/../.kept.txt", "SIZE .kept.rta.thumbnail", "MDTM .orphan.txt", "SIZE .orphan.txt",
        "STOR .kept.rta.metadata", "APPE .kept.txt", "DELE .kept.txt", "RNFR .kept.txt", "MKD .made.txt"};
    Client client;
    openSession(client);
    for (const char* command : refused)
        EXPECT_EQ(client.command(command).left(4), "550 ") << command;
    EXPECT_EQ(client.command("RNFR kept.rta").left(4), "350 ");
    // Renaming onto a companion name is refused even though the source itself is allowed.
    EXPECT_EQ(client.command("RNTO .kept.rta.thumbnail").left(4), "550 ");
    EXPECT_EQ(client.command("SIZE kept.rta").left(4), "213 ");
    // ".profile" is hidden but not companion-style, so it is still served.
    EXPECT_EQ(client.command("SIZE .profile").left(4), "213 ");
    // The refused commands left every companion on disk unchanged, and created nothing.
    EXPECT_EQ(readFile(path(QStringLiteral(".kept.txt"))), "kept text");
    EXPECT_EQ(readFile(path(QStringLiteral(".kept.rta.thumbnail"))), "thumb");
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral(".kept.rta.metadata"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral(".made.txt"))));
}
