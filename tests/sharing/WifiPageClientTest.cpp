/*
 * Exercises the sharing page's HTTP server end to end, as its clients do. curl, wget, ab and a raw
 * loopback socket send requests to the server the fixture runs over m_root, and each test checks
 * the answer and then the files on disk. WifiPageClient's SetUp adds a Work folder and a 1000-byte
 * data.bin to each test's root, and its helpers turn curl runs into bare status codes. Requests
 * meant to change files carry the token pageToken() returns as their first form field. Tests that
 * expect no change compare entries() listings taken before and after. The areas covered are
 * downloads with ranges and validators, uploads with their names and modes, folder creation,
 * deletion with companion files, confinement to the root, host checks and HTTP/1.0.
 */
#include <sys/stat.h>
#include <sys/xattr.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QSysInfo>

#include "WifiPageFixture.h"
#include "spreadsheet/Cell.h"
#include "spreadsheet/Spreadsheet.h"
#include "support/LoopbackClient.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

namespace {

// Fills size bytes from a generator seeded with seed, each drawn from 0 to 255. The same size and
// seed always give the same bytes, so a failing comparison repeats exactly. Size 0 gives an empty
// array.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(generator.bounded(256));
    return data;
}

// Takes everything before the first blank line: the status line and headers. The last header loses
// its CRLF here, so a check ending in "\r\n" only matches a header that is not the last one.
QByteArray headOf(const QByteArray& response)
{
    return response.left(response.indexOf("\r\n\r\n"));
}

// Takes the bytes after the first blank line; the + 4 steps over the CRLF CRLF itself, so the
// result starts at the first body byte.
QByteArray bodyOf(const QByteArray& response)
{
    return response.mid(response.indexOf("\r\n\r\n") + 4);
}

// Lists a folder's names sorted by name, hidden ones included so that companion dotfiles count,
// and without . and .. so that an untouched empty folder gives an empty list. Tests compare it
// before and after requests to show that nothing was written or removed.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// Fixture for tests that act as the page's client. It adds a Work folder and a known data.bin to
// the base fixture's root, plus curl wrappers whose output is only the HTTP status code.
class WifiPageClient : public WifiPageFixture
{
protected:
    // Runs the base setup first, since m_root comes from it. data.bin holds the 1000 bytes of seed
    // 7, and m_data keeps them; the "/1000" totals and "Content-Length: 1000" checked below rest
    // on this size.
    void SetUp() override
    {
        WifiPageFixture::SetUp();
        QDir(m_root).mkpath(QStringLiteral("Work"));
        m_data = randomBytes(1000, 7);
        writeFile(m_root + QStringLiteral("/data.bin"), m_data);
    }

    // Posts files (and form fields) with curl -F after the page's token, as
    // the page's form does; returns the status code.
    QByteArray post(const QString& path, const QStringList& fields, const QStringList& extra = {})
    {
        // -o /dev/null drops the body, and -w %{http_code} prints only the code, so out is just
        // e.g. "200". The token is sent first, as the form sends it before the file. extra comes
        // before the URL, so it can add headers or -0.
        QStringList arguments {QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
            QStringLiteral("%{http_code}"), QStringLiteral("-F"), QStringLiteral("token=") + pageToken()};
        for (const QString& field : fields)
            arguments << QStringLiteral("-F") << field;
        return curl(arguments + extra + QStringList {url(path)}).out;
    }

    // Discards the body in the same way as post, but sends no token. The callers put the URL among
    // arguments.
    QByteArray status(const QStringList& arguments)
    {
        return curl(QStringList {QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                        QStringLiteral("%{http_code}")}
            + arguments)
            .out;
    }

    // Presses a row's "X" as a browser does: posts the page's token and the
    // button's value (the name, percent-encoded) to the folder's page.
    QByteArray deleteFromPage(const QString& folder, const QString& encodedName)
    {
        // --data-urlencode encodes each value once more for the form body. After the server
        // decodes the form, it holds the percent-encoded name the button carries, e.g.
        // "New%20Document.rtf" for "New Document.rtf".
        return status({QStringLiteral("--data-urlencode"), QStringLiteral("token=") + pageToken(),
            QStringLiteral("--data-urlencode"), QStringLiteral("delete=") + encodedName, url(folder)});
    }

    // Posts the folder form's fields after the page's token.
    QByteArray createFolder(const QString& path, const QString& form)
    {
        // --data sends the form as given, so form must already be URL-encoded, with "+" for a
        // space and %C3%9C for Ü. The token goes first.
        return status(
            {QStringLiteral("--data"), QStringLiteral("token=%1&%2").arg(pageToken(), form), url(path)});
    }

    // Holds data.bin's content as SetUp wrote it. Tests that later replace data.bin compare the
    // answers against their own arrays instead.
    QByteArray m_data;
};

// Covers a plain download, a one-range and a two-range request, HEAD, an empty file, a folder's
// index.html and the redirect that adds a folder's slash.
TEST_F(WifiPageClient, DownloadsWithHeadersAndRanges)
{
    // -i puts the response head in out ahead of the body, which headOf and bodyOf then split.
    const QByteArray whole = curl({QStringLiteral("-i"), url(QStringLiteral("/data.bin"))}).out;
    EXPECT_TRUE(whole.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(headOf(whole).contains("Content-Type: application/download\r\n"));
    EXPECT_TRUE(headOf(whole).contains("Content-Disposition: attachment\r\n"));
    EXPECT_EQ(bodyOf(whole), m_data);

    // -r 0-99 asks for 100 bytes. The answer is 206 with "Content-Range: bytes 0-99/1000" and
    // exactly the first 100 bytes of m_data.
    const QByteArray first = curl({QStringLiteral("-i"), QStringLiteral("-r"), QStringLiteral("0-99"),
                                      url(QStringLiteral("/data.bin"))})
                                 .out;
    EXPECT_TRUE(first.startsWith("HTTP/1.1 206 "));
    EXPECT_TRUE(headOf(first).contains("Content-Range: bytes 0-99/1000"));
    EXPECT_EQ(bodyOf(first), m_data.left(100));

    // Two ranges come back as one multipart/byteranges body, and each part starts with its own
    // small head.
    const QByteArray two = curl({QStringLiteral("-i"), QStringLiteral("-r"), QStringLiteral("0-9,20-29"),
                                    url(QStringLiteral("/data.bin"))})
                               .out;
    EXPECT_TRUE(two.startsWith("HTTP/1.1 206 "));
    EXPECT_TRUE(headOf(two).contains("Content-Type: multipart/byteranges; boundary="));
    const QByteArray parts = bodyOf(two);
    const qsizetype firstPart = parts.indexOf("Content-Range: bytes 0-9/1000\r\n\r\n");
    const qsizetype secondPart = parts.indexOf("Content-Range: bytes 20-29/1000\r\n\r\n");
    ASSERT_GE(firstPart, 0);
    ASSERT_GT(secondPart, firstPart);
    // Each part's data starts right after its head. The searched text "Content-Range: bytes
    // 0-9/1000\r\n\r\n" is 33 bytes long (15 + 6 + 8 + 4), and the 20-29 one is 35 because its
    // range has two more characters. Both offsets therefore land on the part's first data byte.
    EXPECT_EQ(parts.mid(firstPart + 33, 10), m_data.mid(0, 10));
    EXPECT_EQ(parts.mid(secondPart + 35, 10), m_data.mid(20, 10));

    // -I sends HEAD: the head still announces all 1000 bytes, but no body follows.
    const QByteArray head = curl({QStringLiteral("-I"), url(QStringLiteral("/data.bin"))}).out;
    EXPECT_TRUE(head.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(head.contains("Content-Length: 1000\r\n"));
    EXPECT_TRUE(bodyOf(head).isEmpty());

    // A zero-byte file still gets 200, with an explicit "Content-Length: 0".
    writeFile(m_root + QStringLiteral("/empty.txt"), QByteArray());
    const QByteArray empty = curl({QStringLiteral("-i"), url(QStringLiteral("/empty.txt"))}).out;
    EXPECT_TRUE(empty.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(empty.contains("Content-Length: 0\r\n"));

    // A folder's page holding "index.html" is that file, sent as a download.
    QDir(m_root).mkpath(QStringLiteral("Site"));
    writeFile(m_root + QStringLiteral("/Site/index.html"), "<p>site</p>");
    const QByteArray site = curl({QStringLiteral("-i"), url(QStringLiteral("/Site/"))}).out;
    EXPECT_TRUE(headOf(site).contains("Content-Disposition: attachment"));
    EXPECT_EQ(bodyOf(site), "<p>site</p>");

    // A folder named without its slash is redirected to the slash form. The check only requires
    // the Location to begin with /Work/.
    const QByteArray folder = curl({QStringLiteral("-i"), url(QStringLiteral("/Work?x=1"))}).out;
    EXPECT_TRUE(folder.startsWith("HTTP/1.1 301 "));
    EXPECT_TRUE(headOf(folder).contains("Location: /Work/"));
}

// Each refused request is checked by its status code alone. At the end Work must still be empty,
// so the refused POST wrote nothing.
TEST_F(WifiPageClient, RefusesOtherVersionsMethodsAndOversizedHeads)
{
    const QString target = url(QStringLiteral("/data.bin"));
    // PUT is not taken and gets 405.
    EXPECT_EQ(status({QStringLiteral("-X"), QStringLiteral("PUT"), target}), "405");
    writeFile(testsupport::tempFolder() + QStringLiteral("/body.txt"), "hello");
    // --data-binary @file sends body.txt as the body. Declared as chunked, the request is refused
    // with 400 instead of being read.
    EXPECT_EQ(status({QStringLiteral("-H"), QStringLiteral("Transfer-Encoding: chunked"),
                  QStringLiteral("--data-binary"),
                  QStringLiteral("@") + testsupport::tempFolder() + QStringLiteral("/body.txt"),
                  url(QStringLiteral("/Work/"))}),
        "400");
    // A single header line of "X-Big: " plus 8190 characters is too large and gets 431.
    EXPECT_EQ(
        status({QStringLiteral("-H"), QStringLiteral("X-Big: ") + QString(8190, QLatin1Char('a')), target}),
        "431");
    // A hundred short headers also get 431, so the limit is not only on the length of one line.
    QStringList many;
    for (int i = 0; i < 100; ++i)
        many << QStringLiteral("-H") << QStringLiteral("X-N%1: %1").arg(i);
    EXPECT_EQ(status(many + QStringList {target}), "431");
    EXPECT_TRUE(entries(m_root + QStringLiteral("/Work")).isEmpty());
}

// Uploads every size in sizes twice, once plain and once with form fields around the file, and
// reads each one back from disk.
TEST_F(WifiPageClient, UploadsRoundTripByteForByte)
{
    // Covers 0 and 1 bytes, then 32767, 32768 and 32769, which sit just under, at and just over
    // 32768, so a boundary at that power of two is hit either way. The last size is a 3 MiB body.
    const qsizetype sizes[] = {0, 1, 32767, 32768, 32769, 3 * 1024 * 1024};
    for (const bool extraField : {false, true}) {
        for (const qsizetype size : sizes) {
            // The seed is size plus 1 in the second round, so the same name gets different bytes.
            // Reading back the second round's data shows the file was replaced, not kept.
            const QByteArray data = randomBytes(size, quint32(size) + (extraField ? 1 : 0));
            const QString name = QStringLiteral("up-%1.bin").arg(size);
            const QString source = testsupport::tempFolder() + QLatin1Char('/') + name;
            writeFile(source, data);
            QStringList fields;
            // The second round puts a text field before the file and a button field after it, so
            // the file part must be found among other parts.
            if (extraField)
                fields << QStringLiteral("note=before the file");
            fields << QStringLiteral("file=@") + source;
            if (extraField)
                fields << QStringLiteral("button=Submit");
            // Reset before each upload, so every upload must raise at least one new-file
            // notification of its own.
            m_newFileNotifications = 0;
            EXPECT_EQ(post(QStringLiteral("/Work/"), fields), "200") << size;
            // The second round replaces the first round's file of that name.
            EXPECT_EQ(testfiles::readFile(m_root + QStringLiteral("/Work/") + name), data)
                << size << extraField;
            EXPECT_GE(m_newFileNotifications, 1);
        }
    }
    // Six names survive two rounds: each second upload replaced its first and was not stored
    // beside it. No temporary upload file may remain either.
    EXPECT_EQ(entries(m_root + QStringLiteral("/Work")).size(), std::size(sizes));
    EXPECT_TRUE(temporaryUploads(m_root).isEmpty());
}

// Uploads each sent name through curl's filename= override and compares Work's listing before and
// after, so a refused name must leave the folder exactly as it was.
TEST_F(WifiPageClient, HostileFileNamesKeepOnlyTheirLastComponent)
{
    const QString source = testsupport::tempFolder() + QStringLiteral("/payload.txt");
    writeFile(source, "payload");
    struct Case
    {
        QString sent;
        QString stored; // empty: nothing is written, and the page says so
    };
    // Work/taken exists as a folder, so a file named "taken" cannot replace it and is refused.
    QDir(m_root).mkpath(QStringLiteral("Work/taken"));
    // A "/" path is reduced to its last component. A backslash name without a drive or UNC shape
    // stays whole, so "budget\\2024.csv" is one name. Names that reduce to nothing, are . or ..,
    // end in a slash, run to 300 characters, collide with a folder or hold a control character are
    // refused.
    const Case cases[] = {
        {QStringLiteral("../../evil.txt"), QStringLiteral("evil.txt")},
        // A backslash is part of a name, but a Windows path is reduced to its name.
        {QStringLiteral("..\\..\\win.txt"), QStringLiteral("..\\..\\win.txt")},
        {QStringLiteral("budget\\2024.csv"), QStringLiteral("budget\\2024.csv")},
        {QStringLiteral("C:\\Users\\me\\notes.txt"), QStringLiteral("notes.txt")},
        {QStringLiteral("\\\\server\\share\\unc.txt"), QStringLiteral("unc.txt")},
        {QStringLiteral("quote\"d.txt"), QStringLiteral("quote\"d.txt")},
        {QStringLiteral("<img src=x onerror=alert(1)>.txt"),
            QStringLiteral("<img src=x onerror=alert(1)>.txt")},
        {QStringLiteral(".."), QString()},
        {QStringLiteral("."), QString()},
        {QStringLiteral("dir/"), QString()},
        {QStringLiteral("/"), QString()},
        {QString(300, u'n'), QString()},
        {QStringLiteral("taken"), QString()},
        // Control characters, which would forge lines of a listing.
        {QStringLiteral("notes.txt%0A-rw-r--r-- 1 root root 1 Jan 01 00:00 fake-entry.txt"), QString()},
        {QStringLiteral("cr%0Dname.txt"), QString()},
        {QStringLiteral("tab\tname.txt"), QString()},
        {QStringLiteral("bell\x07.txt"), QString()},
        {QStringLiteral("del\x7f.txt"), QString()},
    };
    for (const Case& c : cases) {
        const QString folder = m_root + QStringLiteral("/Work");
        const QStringList before = entries(folder);
        // ;filename= sends c.sent as the part's file name, while the bytes are read from source.
        const QString field = QStringLiteral("file=@%1;filename=%2").arg(source, c.sent);
        // A refused name gets 400 and a stored one 200.
        EXPECT_EQ(post(QStringLiteral("/Work/"), {field}), c.stored.isEmpty() ? "400" : "200")
            << c.sent.toStdString();
        if (c.stored.isEmpty()) {
            // Posts the same refused field again, this time keeping the body, to read the page's
            // message. The first post wrote nothing, so this one is refused in the same way.
            const QByteArray page = curl({QStringLiteral("-F"), QStringLiteral("token=") + pageToken(),
                                             QStringLiteral("-F"), field, url(QStringLiteral("/Work/"))})
                                        .out;
            EXPECT_TRUE(page.contains("The file was not stored: its name cannot be used here"))
                << page.constData();
        }
        // Expects the previous listing plus the stored name when that name is new. A name already
        // present is not added twice. The list is sorted because entries sorts by name.
        QStringList expected = before;
        if (!c.stored.isEmpty() && !expected.contains(c.stored))
            expected.append(c.stored);
        expected.sort();
        EXPECT_EQ(entries(folder), expected) << c.sent.toStdString();
        // The stored file holds source's bytes, whatever its name was reduced to.
        if (!c.stored.isEmpty()) {
            EXPECT_EQ(testfiles::readFile(folder + QLatin1Char('/') + c.stored), "payload");
        }
    }
    // Nothing reached the root: there is no evil.txt above Work, and no temporary upload is left
    // from the refused cases.
    EXPECT_EQ(entries(m_root), (QStringList {QStringLiteral("Work"), QStringLiteral("data.bin")}));
    EXPECT_TRUE(temporaryUploads(m_root).isEmpty());
    // Submitting without choosing a file writes nothing.
    const QString none = testsupport::tempFolder() + QStringLiteral("/none");
    writeFile(none, QByteArray());
    const QStringList before = entries(m_root + QStringLiteral("/Work"));
    // An empty filename= is what a form sends when no file was chosen. It gets 200 and leaves Work
    // as it was.
    EXPECT_EQ(post(QStringLiteral("/Work/"), {QStringLiteral("file=@%1;filename=").arg(none)}), "200");
    EXPECT_EQ(entries(m_root + QStringLiteral("/Work")), before);
}

// A new upload gets the modes of a file made in place: 0666 less the umask,
// so a private umask keeps it private. One that replaces a file keeps that
// file's mode and extended attributes, and a symlink is written through.
TEST_F(WifiPageClient, UploadsFollowTheUmaskAndKeepWhatTheyReplace)
{
    const QString source = testsupport::tempFolder() + QStringLiteral("/private.txt");
    writeFile(source, "private");
    const QString work = m_root + QStringLiteral("/Work/");
    // Three masks, each expecting mode 0666 & ~mask: 077 gives 0600, 022 gives 0644 and 002 gives
    // 0664.
    for (const mode_t mask : {mode_t(077), mode_t(022), mode_t(002)}) {
        // arg(mask, 0, 8) writes the mask in octal, giving new-77.txt, new-22.txt and new-2.txt.
        // Each mask therefore makes a fresh file instead of replacing the previous one.
        const QString name = QStringLiteral("new-%1.txt").arg(mask, 0, 8);
        // ::umask returns the old mask. It is put back right after the post, so the rest of the
        // test and later tests create files with the usual mask.
        const mode_t previous = ::umask(mask);
        const QByteArray status
            = post(QStringLiteral("/Work/"), {QStringLiteral("file=@%1;filename=%2").arg(source, name)});
        ::umask(previous);
        EXPECT_EQ(status, "200");
        struct stat st = {};
        ASSERT_EQ(::stat(QFile::encodeName(work + name).constData(), &st), 0);
        // Compares only the permission bits; & 07777 strips the file-type bits from st_mode.
        EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << std::oct << mask;
    }

    // Prepares an existing private.txt with mode 0640 and, where possible, a user.origin
    // attribute. This is the file the next upload replaces.
    writeFile(work + QStringLiteral("private.txt"), "old");
    ASSERT_EQ(::chmod(QFile::encodeName(work + QStringLiteral("private.txt")).constData(), 0640), 0);
    // setxattr can fail on a filesystem without user attributes. The attribute check further down
    // runs only when setting it worked.
    const bool attributes = ::setxattr(QFile::encodeName(work + QStringLiteral("private.txt")).constData(),
                                "user.origin", "kept", 4, 0)
        == 0;
    writeFile(work + QStringLiteral("real.txt"), "old");
    // A relative link target resolves from the link's own folder, so link.txt points at
    // Work/real.txt.
    ASSERT_TRUE(QFile::link(QStringLiteral("real.txt"), work + QStringLiteral("link.txt")));
    // Without ;filename= curl sends the source's own name, private.txt, which replaces the file
    // prepared above.
    EXPECT_EQ(post(QStringLiteral("/Work/"), {QStringLiteral("file=@") + source}), "200");
    EXPECT_EQ(
        post(QStringLiteral("/Work/"), {QStringLiteral("file=@%1;filename=link.txt").arg(source)}), "200");
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(work + QStringLiteral("private.txt")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640);
    EXPECT_EQ(testfiles::readFile(work + QStringLiteral("private.txt")), "private");
    if (attributes) {
        char value[16] = {};
        EXPECT_EQ(::getxattr(QFile::encodeName(work + QStringLiteral("private.txt")).constData(),
                      "user.origin", value, sizeof value),
            4);
        EXPECT_STREQ(value, "kept");
    }
    // The link is still a link, and its target now holds the upload's bytes.
    EXPECT_TRUE(QFileInfo(work + QStringLiteral("link.txt")).isSymLink());
    EXPECT_EQ(testfiles::readFile(work + QStringLiteral("real.txt")), "private");
}

// Folder names arrive in a URL-encoded foldername field. Refused forms and bad paths are checked
// by the listings compared at the end, and control characters by status code and page text.
TEST_F(WifiPageClient, CreatesFoldersFromTheSecondForm)
{
    auto create = [this](const QString& path, const QString& form) { return createFolder(path, form); };
    // The button field comes along as a browser sends it. "+" decodes to a space, giving "New
    // Folder".
    EXPECT_EQ(create(QStringLiteral("/Work/"), QStringLiteral("foldername=New+Folder&button=Create+Folder")),
        "200");
    EXPECT_TRUE(QFileInfo(m_root + QStringLiteral("/Work/New Folder")).isDir());
    // Percent-encoded UTF-8 bytes decode to the non-ASCII name Über.
    EXPECT_EQ(create(QStringLiteral("/"), QStringLiteral("foldername=%C3%9Cber")), "200");
    EXPECT_TRUE(QFileInfo(m_root + QStringLiteral("/Über")).isDir());

    const QStringList rootBefore = entries(m_root);
    const QStringList workBefore = entries(m_root + QStringLiteral("/Work"));
    // Tries parent names raw and encoded, an encoded slash, an empty value, a field without "=",
    // and a form without foldername. Their status codes are not checked; the listings compared at
    // the end show that none made a folder.
    for (const QString& form : {QStringLiteral("foldername=.."), QStringLiteral("foldername=%2e%2e"),
             QStringLiteral("foldername=a%2Fb"), QStringLiteral("foldername="), QStringLiteral("foldername"),
             QStringLiteral("other=x")}) {
        create(QStringLiteral("/Work/"), form);
    }
    // A name with a control character is refused with the page's error.
    for (const QString& form : {QStringLiteral("foldername=a%0Ab"), QStringLiteral("foldername=a%0D"),
             QStringLiteral("foldername=%01x"), QStringLiteral("foldername=x%7F")}) {
        EXPECT_EQ(create(QStringLiteral("/Work/"), form), "400") << form.toStdString();
    }
    // Repeats one refused form, keeping the body, to check that the page explains the refusal.
    const QByteArray refusedPage
        = curl({QStringLiteral("--data"),
                   QStringLiteral("token=") + pageToken() + QStringLiteral("&foldername=a%0Ab"),
                   url(QStringLiteral("/Work/"))})
              .out;
    EXPECT_TRUE(refusedPage.contains("The folder was not made")) << refusedPage.constData();
    // A folder that does not exist and a path above the root make nothing, neither in the root nor
    // in m_outside.
    create(QStringLiteral("/Missing/"), QStringLiteral("foldername=Lost"));
    create(QStringLiteral("/../"), QStringLiteral("foldername=Escaped"));
    EXPECT_EQ(entries(m_root), rootBefore);
    EXPECT_EQ(entries(m_root + QStringLiteral("/Work")), workBefore);
    // m_outside still holds only secret.txt, so no Escaped folder reached it.
    EXPECT_EQ(entries(m_outside), QStringList {QStringLiteral("secret.txt")});
}

// Makes two links out of the root: link points at the folder m_outside, and Work/filelink at its
// secret.txt.
TEST_F(WifiPageClient, TraversalReadsAndDeletesNothingOutside)
{
    ASSERT_TRUE(QFile::link(m_outside, m_root + QStringLiteral("/link")));
    ASSERT_TRUE(
        QFile::link(m_outside + QStringLiteral("/secret.txt"), m_root + QStringLiteral("/Work/filelink")));
    // Tries dot segments raw, percent-encoded and with encoded slashes, a NUL byte, both links,
    // and !DEL! paths fetched by GET. No response may hold the secret's content or even its name,
    // so no listing of m_outside may leak either.
    const QString paths[] = {
        QStringLiteral("/../outside/secret.txt"),
        QStringLiteral("/%2e%2e/outside/secret.txt"),
        QStringLiteral("/..%2foutside/secret.txt"),
        QStringLiteral("/%2e%2e%2foutside%2fsecret.txt"),
        QStringLiteral("/Work/..%2f..%2foutside/secret.txt"),
        QStringLiteral("/%00x"),
        QStringLiteral("/link/secret.txt"),
        QStringLiteral("/link/"),
        QStringLiteral("/Work/filelink"),
        QStringLiteral("/!DEL!/"),
        QStringLiteral("/!DEL!"),
        QStringLiteral("/!DEL!..%2f"),
        QStringLiteral("/!DEL!..%2foutside"),
        QStringLiteral("/!DEL!%2e%2e"),
        QStringLiteral("/link/!DEL!secret.txt"),
        QStringLiteral("/Work/!DEL!..%2F..%2Foutside%2Fsecret.txt"),
        QStringLiteral("/Wo%00rk/!DEL!data.bin"),
    };
    for (const QString& path : paths) {
        const QByteArray response = curl({QStringLiteral("-i"), url(path)}).out;
        EXPECT_FALSE(response.contains("top secret")) << path.toStdString();
        EXPECT_FALSE(response.contains("secret.txt")) << path.toStdString();
    }
    // The !DEL! GETs removed nothing from the root.
    EXPECT_TRUE(QFileInfo::exists(m_root + QStringLiteral("/data.bin")));
    EXPECT_TRUE(QFileInfo(m_root + QStringLiteral("/Work")).isDir());

    // Deleting the links removes the links, never what they point at.
    for (const char* name : {"..%2Foutside%2Fsecret.txt", "..", "%2E%2E", "", "link%2Fsecret.txt"})
        deleteFromPage(QStringLiteral("/Work/"), QString::fromLatin1(name));
    // The names the loop tried (encoded ../ paths, dot segments, an empty name and a path through
    // the link) must reach nothing outside. Then the folder link and the file link themselves are
    // deleted from their folders' pages.
    deleteFromPage(QStringLiteral("/"), QStringLiteral("link"));
    deleteFromPage(QStringLiteral("/Work/"), QStringLiteral("filelink"));
    // isSymLink is false once a link is gone, so these checks show both links were removed.
    EXPECT_FALSE(QFileInfo(m_root + QStringLiteral("/link")).isSymLink());
    EXPECT_FALSE(QFileInfo(m_root + QStringLiteral("/Work/filelink")).isSymLink());
    EXPECT_EQ(entries(m_outside), QStringList {QStringLiteral("secret.txt")});
}

// All requests share one kept-alive connection, and the files are swapped between requests. The
// 404s show that the root and the path are checked again for every request.
TEST_F(WifiPageClient, LinksAndFoldersSwappedInWhileServingAreStillConfined)
{
    QDir(m_root).mkpath(QStringLiteral("Kept"));
    writeFile(m_root + QStringLiteral("/Work/secret.txt"), "inside");
    writeFile(m_root + QStringLiteral("/Kept/secret.txt"), "kept");
    testsupport::LoopbackClient client(m_server.listeningPort());
    // Sends a bare GET with a matching Host and waits until one complete response has arrived,
    // then returns its bytes.
    const auto get = [this, &client](const char* path) {
        client.send(QByteArray("GET ") + path
            + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_server.listeningPort()) + "\r\n\r\n");
        return client.receive(
            [](const QByteArray& bytes) { return testsupport::hasCompleteResponses(bytes, 1); });
    };
    // Served once, with the root and the path already looked at.
    EXPECT_EQ(bodyOf(get("/Work/secret.txt")), "inside");

    // A folder on the way, then the file itself, become links out of the root.
    ASSERT_TRUE(QDir(m_root).rename(QStringLiteral("Work"), QStringLiteral("Work.old")));
    // Moves Work aside and gives its name to a link to m_outside, so /Work/secret.txt now leads
    // outside through a folder on the way.
    ASSERT_TRUE(QFile::link(m_outside, m_root + QStringLiteral("/Work")));
    // Kept/secret.txt becomes a link straight to the outside secret.
    ASSERT_TRUE(QFile::remove(m_root + QStringLiteral("/Kept/secret.txt")));
    ASSERT_TRUE(
        QFile::link(m_outside + QStringLiteral("/secret.txt"), m_root + QStringLiteral("/Kept/secret.txt")));
    // Both paths now answer 404 and never show the outside content.
    for (const char* path : {"/Work/secret.txt", "/Kept/secret.txt"}) {
        const QByteArray response = get(path);
        EXPECT_TRUE(response.startsWith("HTTP/1.1 404")) << path << '\n' << headOf(response).toStdString();
        EXPECT_FALSE(response.contains("top secret")) << path;
    }
    // A link that stays inside the root still leads where it points.
    ASSERT_TRUE(QFile::link(m_root + QStringLiteral("/Work.old"), m_root + QStringLiteral("/Alias")));
    // Alias points at Work.old inside the root and is served, so only links that leave the root
    // are refused.
    EXPECT_EQ(bodyOf(get("/Alias/secret.txt")), "inside");

    // Another folder put in the root's place is what is served from then on.
    ASSERT_TRUE(QDir().rename(m_root, m_root + QStringLiteral(".old")));
    // The root is renamed away and a new empty folder made at its path. The server follows the
    // path, so new.txt is served and the old data.bin gets 404.
    ASSERT_TRUE(QDir().mkpath(m_root));
    writeFile(m_root + QStringLiteral("/new.txt"), "new");
    EXPECT_EQ(bodyOf(get("/new.txt")), "new");
    EXPECT_TRUE(get("/data.bin").startsWith("HTTP/1.1 404"));
    // The same connection survived every swap.
    EXPECT_TRUE(client.isConnected());
}

// Following links, with or without the page as Referer, or a HEAD, changes
// nothing: deletions, uploads and new folders are posts that carry the token
// of a page this server gave out.
TEST_F(WifiPageClient, ChangesOnlyThroughPostsWithAPagesToken)
{
    // a.txt and the nested Full/Inner/b.txt are what the refused requests must leave in place.
    writeFile(m_root + QStringLiteral("/Work/a.txt"), "a");
    QDir(m_root).mkpath(QStringLiteral("Work/Full/Inner"));
    writeFile(m_root + QStringLiteral("/Work/Full/Inner/b.txt"), "b");
    const QString page = url(QStringLiteral("/Work/"));
    // Follows the !DEL! links in three ways: HEAD, a plain GET, and a GET with the page as
    // Referer. Their answers are ignored; the listing checked below shows that nothing was
    // deleted.
    for (const QStringList& request : {QStringList {QStringLiteral("-I")}, QStringList {},
             QStringList {QStringLiteral("-H"), QStringLiteral("Referer: ") + page}}) {
        for (const char* link : {"!DEL!a.txt", "!DEL!Full/"})
            curl(request + QStringList {page + QLatin1String(link)});
    }
    const QString source = testsupport::tempFolder() + QStringLiteral("/x.txt");
    writeFile(source, "x");
    const QString token = pageToken();
    struct Case
    {
        QStringList arguments;
        const char* status;
    };
    // Posts with no token, a made-up token or token=x get 403, whether they delete, make a folder
    // or upload.
    const Case refused[] = {
        {{QStringLiteral("--data"), QStringLiteral("delete=a.txt")}, "403"},
        {{QStringLiteral("--data"), QStringLiteral("token=0123456789abcdef&delete=a.txt")}, "403"},
        {{QStringLiteral("--data"), QStringLiteral("foldername=Planted")}, "403"},
        {{QStringLiteral("-F"), QStringLiteral("file=@") + source}, "403"},
        {{QStringLiteral("-F"), QStringLiteral("token=x"), QStringLiteral("-F"),
             QStringLiteral("file=@") + source},
            "403"},
    };
    // Each refused case is sent to the folder's page, and the printed arguments name the case that
    // failed.
    for (const Case& c : refused)
        EXPECT_EQ(status(c.arguments + QStringList {page}), c.status) << c.arguments.join(u' ').toStdString();
    // Another site's form, even with a token it got hold of.
    for (const QString& header : {QStringLiteral("Origin: http://evil.example"),
             QStringLiteral("Referer: http://evil.example/Work/"), QStringLiteral("Origin: null")}) {
        // With a foreign Origin or Referer, or with Origin: null, even the page's real token gets
        // 403, for a delete and for a new folder alike.
        for (const QString& form : {QStringLiteral("token=%1&delete=a.txt").arg(token),
                 QStringLiteral("token=%1&foldername=Planted").arg(token)})
            EXPECT_EQ(status({QStringLiteral("-H"), header, QStringLiteral("--data"), form, page}), "403")
                << header.toStdString();
    }
    // a.txt and Full with its content are still there after all the refused attempts.
    EXPECT_EQ(entries(m_root + QStringLiteral("/Work")), (QStringList {"Full", "a.txt"}));
    EXPECT_TRUE(QFileInfo::exists(m_root + QStringLiteral("/Work/Full/Inner/b.txt")));

    // The page's own buttons delete, a folder with its content, and the
    // browser screen hears of it once per deletion.
    m_newFileNotifications = 0;
    // A valid delete answers with the folder's listing and raises exactly one notification.
    const QByteArray listing
        = curl({QStringLiteral("--data"), QStringLiteral("token=%1&delete=a.txt").arg(token), page}).out;
    EXPECT_TRUE(listing.contains("Current Directory:<b> Home/Work/</b>"));
    EXPECT_EQ(m_newFileNotifications, 1);
    // Deleting a folder removes it together with Inner/b.txt, which leaves Work empty.
    EXPECT_EQ(deleteFromPage(QStringLiteral("/Work/"), QStringLiteral("Full")), "200");
    EXPECT_TRUE(entries(m_root + QStringLiteral("/Work")).isEmpty());
}

// A site copier follows every link of every page: the folder stays whole and
// the copy complete.
TEST_F(WifiPageClient, MirroringThePageWithWgetChangesNothing)
{
    // findExecutable returns an empty string when wget is not on PATH, and the test is then
    // skipped.
    const QString wget = QStandardPaths::findExecutable(QStringLiteral("wget"));
    if (wget.isEmpty())
        GTEST_SKIP() << "wget is not installed";
    QDir(m_root).mkpath(QStringLiteral("Work/Deeper"));
    writeFile(m_root + QStringLiteral("/Work/a b.txt"), "a");
    writeFile(m_root + QStringLiteral("/Work/Deeper/c.txt"), "c");
    const QString mirror = testsupport::tempFolder() + QStringLiteral("/mirror");
    // -r follows links recursively and -np stays below the start. -nH drops the host folder, so
    // the mirror's paths match the root's, and -P puts the copy under mirror.
    const Run result = run(wget,
        {QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-np"), QStringLiteral("-nH"),
            QStringLiteral("-P"), mirror, url(QStringLiteral("/"))});
    EXPECT_EQ(result.exitCode, 0) << result.err.constData();
    // Every file still exists after the crawl, so no link wget followed deleted anything. Each
    // mirrored copy matches byte for byte, including the name with a space.
    for (const char* name : {"/data.bin", "/Work/a b.txt", "/Work/Deeper/c.txt"}) {
        EXPECT_TRUE(QFileInfo::exists(m_root + QLatin1String(name))) << name;
        EXPECT_EQ(testfiles::readFile(mirror + QLatin1String(name)),
            testfiles::readFile(m_root + QLatin1String(name)))
            << name;
    }
}

TEST_F(WifiPageClient, MultipartInOddPiecesWithPausesFromARawSocket)
{
    // Uses 70000 random bytes, more than twice the largest piece, so the file part spans several
    // sends.
    const QByteArray data = randomBytes(70000, 3);
    const QByteArray boundary = "----raw7MA4YWxkTrZu0gW";
    // Builds the body by hand as a browser sends it: the token part, the file part, a button part
    // after the file, and the closing boundary with its trailing "--".
    const QByteArray body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\n"
        + pageToken().toLatin1() + "\r\n--" + boundary
        + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"raw.bin\"\r\n"
          "Content-Type: application/octet-stream\r\n\r\n"
        + data + "\r\n--" + boundary
        + "\r\nContent-Disposition: form-data; name=\"button\"\r\n\r\nSubmit\r\n--" + boundary + "--\r\n";
    testsupport::LoopbackClient client(m_server.listeningPort());
    // The head announces the exact body length. The body follows separately, in pieces.
    ASSERT_TRUE(client.send("POST /Work/ HTTP/1.1\r\nHost: 127.0.0.1:"
        + QByteArray::number(m_server.listeningPort()) + "\r\nContent-Type: multipart/form-data; boundary="
        + boundary + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"));
    // The piece sizes, mostly primes up to 32769, are used in a cycle, so part heads, boundaries
    // and CRLFs are cut at many different offsets.
    const qsizetype pieces[] = {1, 2, 3, 5, 7, 11, 13, 29, 31, 61, 127, 4093, 32769};
    qsizetype at = 0;
    // at advances by each piece. The last piece may reach past the end, and mid simply stops
    // there.
    for (int i = 0; at < body.size(); ++i) {
        const qsizetype piece = pieces[i % std::size(pieces)];
        ASSERT_TRUE(client.send(body.mid(at, piece)));
        at += piece;
        // Every fifth piece (i = 0, 5, 10, ...) waits out a short timeout, because the predicate
        // is never true, so the body reaches the server in separate reads.
        if (i % 5 == 0)
            testsupport::waitFor([] { return false; }, 2);
    }
    const QByteArray response
        = client.receive([](const QByteArray& bytes) { return testsupport::hasCompleteResponses(bytes, 1); });
    EXPECT_TRUE(response.startsWith("HTTP/1.1 200 OK"));
    EXPECT_EQ(testfiles::readFile(m_root + QStringLiteral("/Work/raw.bin")), data);
}

TEST_F(WifiPageClient, AnAbortedUploadLeavesNoPartialFileAndKeepsTheOldOne)
{
    writeFile(m_root + QStringLiteral("/Work/keep.txt"), "old content");
    {
        // The client lives only in this block; leaving the block closes the connection with the
        // upload unfinished.
        testsupport::LoopbackClient client(m_server.listeningPort());
        // The file part has 100000 bytes and no closing boundary, while the head announces
        // 10000000, so the body can never complete.
        const QByteArray part = "--b\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\n"
            + pageToken().toLatin1()
            + "\r\n--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"keep.txt\"\r\n\r\n"
            + QByteArray(100000, 'n');
        client.send("POST /Work/ HTTP/1.1\r\nHost: localhost:" + QByteArray::number(m_server.listeningPort())
            + "\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: 10000000\r\n\r\n" + part);
        // Let the server take the part's head and data before the client goes.
        testsupport::waitFor([] { return false; }, 300);
    }
    // Waits until the server has dropped the connection. Then keep.txt must still hold its old
    // content, and the removal of the temporary upload is polled as well.
    EXPECT_TRUE(testsupport::waitFor([this] { return m_server.connectionCount() == 0; }));
    EXPECT_EQ(testfiles::readFile(m_root + QStringLiteral("/Work/keep.txt")), "old content");
    EXPECT_TRUE(testsupport::waitFor([this] { return temporaryUploads(m_root).isEmpty(); }));
    // Nor does posting into a folder that does not exist write anywhere.
    const QString source = testsupport::tempFolder() + QStringLiteral("/lost.txt");
    writeFile(source, "lost");
    // An upload to a missing folder gets the "Parent Directory Not Found" page, and the root
    // listing shows nothing new.
    const QByteArray page
        = curl({QStringLiteral("-F"), QStringLiteral("token=") + pageToken(), QStringLiteral("-F"),
                   QStringLiteral("file=@") + source, url(QStringLiteral("/Gone/"))})
              .out;
    EXPECT_TRUE(page.contains("Parent Directory Not Found"));
    EXPECT_EQ(entries(m_root), (QStringList {QStringLiteral("Work"), QStringLiteral("data.bin")}));
}

// An upload larger than the disk's free space is refused from its announced
// length, before "100 Continue" and before a byte of it is read.
TEST_F(WifiPageClient, AnUploadLargerThanTheFreeSpaceIsRefusedBeforeItsBody)
{
    testsupport::LoopbackClient client(m_server.listeningPort());
    // Sends only the head. The test relies on the announced Content-Length exceeding the free
    // space, and Expect: 100-continue lets the server answer before any body is sent.
    ASSERT_TRUE(
        client.send("POST /Work/ HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_server.listeningPort())
            + "\r\nContent-Type: multipart/form-data; boundary=b\r\nExpect: 100-continue\r\n"
              "Content-Length: 1125899906842624\r\n\r\n"));
    // Returns as soon as one complete response has arrived; no body bytes were ever sent.
    const QByteArray response
        = client.receive([](const QByteArray& bytes) { return testsupport::hasCompleteResponses(bytes, 1); });
    // The only answer is 507, and nothing was written into Work.
    EXPECT_TRUE(response.startsWith("HTTP/1.1 507 ")) << response.constData();
    EXPECT_TRUE(entries(m_root + QStringLiteral("/Work")).isEmpty());
}

TEST_F(WifiPageClient, AnswersOnlyRequestsAddressedToItsOwnNamesAndPort)
{
    // A page of another site whose name was made to resolve to this machine
    // (DNS rebinding) sends its own name as Host: it may neither read, list,
    // upload, create nor delete.
    const QByteArray port = QByteArray::number(m_server.listeningPort());
    struct Case
    {
        QByteArray host;
        bool served;
    };
    // Served: this machine's names with the listening port, including localhost in any case.
    // Refused with 421: other hosts, a missing or wrong port, a name that merely begins with
    // localhost, and extra text after the port.
    const Case cases[] = {
        {"127.0.0.1:" + port, true},
        {"localhost:" + port, true},
        {"LOCALHOST:" + port, true},
        {QSysInfo::machineHostName().toUtf8() + ':' + port, true},
        {QSysInfo::machineHostName().toUtf8() + ".local:" + port, true},
        {"evil.example:" + port, false},
        {"evil.example", false},
        {"127.0.0.1", false}, // port 80 is not this server's
        {"127.0.0.1:1", false},
        {"localhost.evil.example:" + port, false},
        {"127.0.0.1:" + port + "@evil.example", false},
    };
    // Tries each Host on a file and on a folder listing. curl still connects to the server's
    // address; only the header changes.
    for (const Case& c : cases) {
        const QStringList host {QStringLiteral("-H"), QStringLiteral("Host: ") + QString::fromUtf8(c.host)};
        EXPECT_EQ(status(host + QStringList {url(QStringLiteral("/data.bin"))}), c.served ? "200" : "421")
            << c.host.constData();
        EXPECT_EQ(status(host + QStringList {url(QStringLiteral("/Work/"))}), c.served ? "200" : "421")
            << c.host.constData();
    }

    // With a foreign Host, even a valid token can neither upload nor make a folder. Only "not 200"
    // is checked here; the listings below show that nothing was made.
    const QStringList evil {
        QStringLiteral("-H"), QStringLiteral("Host: evil.example:") + QString::fromLatin1(port)};
    const QString source = testsupport::tempFolder() + QStringLiteral("/x.txt");
    writeFile(source, "x");
    EXPECT_NE(post(QStringLiteral("/Work/"), {QStringLiteral("file=@") + source}, evil), "200");
    EXPECT_NE(
        status(evil
            + QStringList {QStringLiteral("--data"),
                QStringLiteral("token=%1&foldername=Planted").arg(pageToken()), url(QStringLiteral("/"))}),
        "200");
    // An absolute-form target names the host, whatever the Host header says.
    EXPECT_EQ(status({QStringLiteral("--request-target"), QStringLiteral("http://evil.example/data.bin"),
                  url(QStringLiteral("/data.bin"))}),
        "421");
    // --request-target sends an absolute URL while curl connects to the usual address. A foreign
    // host in the target gets 421 for a listing too.
    EXPECT_EQ(status({QStringLiteral("--request-target"), QStringLiteral("http://evil.example/Work/"),
                  url(QStringLiteral("/Work/"))}),
        "421");
    // Here the target names this server and the Host header does not. The target wins, and the
    // file is served.
    EXPECT_EQ(
        status({QStringLiteral("--request-target"), QStringLiteral("http://127.0.0.1:%1/data.bin").arg(port),
            QStringLiteral("-H"), QStringLiteral("Host: evil.example"), url(QStringLiteral("/data.bin"))}),
        "200");
    // A GET of a !DEL! link with a foreign Host and Referer is refused at the host check, and
    // data.bin stays.
    EXPECT_EQ(
        status(evil
            + QStringList {QStringLiteral("-H"), QStringLiteral("Referer: http://evil.example:") + port + "/",
                url(QStringLiteral("/!DEL!data.bin"))}),
        "421");
    // The root and Work are exactly as SetUp left them.
    EXPECT_EQ(entries(m_root), (QStringList {QStringLiteral("Work"), QStringLiteral("data.bin")}));
    EXPECT_TRUE(entries(m_root + QStringLiteral("/Work")).isEmpty());

    // HTTP/1.1 requires a Host.
    testsupport::LoopbackClient client(m_server.listeningPort());
    // A raw HTTP/1.1 request with no Host line gets 400.
    ASSERT_TRUE(client.send("GET /data.bin HTTP/1.1\r\n\r\n"));
    EXPECT_TRUE(
        client.receive([](const QByteArray& bytes) { return testsupport::hasCompleteResponses(bytes, 1); })
            .startsWith("HTTP/1.1 400"));
}

// A document deleted from the page takes its companions along, and no
// request reaches a companion by name, the document's own or left over.
TEST_F(WifiPageClient, CompanionsGoWithTheirDocumentAndAreNeverServed)
{
    // Sets up three documents with companions: a rich text with its hidden plain text and
    // thumbnail, a sheet with metadata under an upper-case .CSV, and kept.rta with .kept.txt.
    // .orphan.txt has no document, and .profile is not shaped like a companion.
    writeFile(m_root + QStringLiteral("/Work/New Document.rtf"), "{\\rtf1 typed}");
    writeFile(m_root + QStringLiteral("/Work/.New Document.txt"), "typed");
    writeFile(m_root + QStringLiteral("/Work/.New Document.rtf.thumbnail"), "thumb");
    writeFile(m_root + QStringLiteral("/Work/Sheet.CSV"), "1,2");
    writeFile(m_root + QStringLiteral("/Work/.Sheet.CSV.metadata"), "<Tabulon/>");
    writeFile(m_root + QStringLiteral("/Work/kept.rta"), "rich");
    writeFile(m_root + QStringLiteral("/Work/.kept.txt"), "kept text");
    writeFile(m_root + QStringLiteral("/Work/.orphan.txt"), "left by an older version");
    writeFile(m_root + QStringLiteral("/Work/.profile"), "a guest's own hidden file");

    // Deleting each document takes its hidden companions along. .kept.txt, the orphan and .profile
    // remain.
    deleteFromPage(QStringLiteral("/Work/"), QStringLiteral("New%20Document.rtf"));
    deleteFromPage(QStringLiteral("/Work/"), QStringLiteral("Sheet.CSV"));
    EXPECT_EQ(entries(m_root + QStringLiteral("/Work")),
        (QStringList {".kept.txt", ".orphan.txt", ".profile", "kept.rta"}));

    // Companion names get 404 however they are written: raw, with an encoded dot in either place,
    // or reached through a ../ segment. The body must not carry their text either.
    for (const char* path : {"/Work/.New%20Document.txt", "/Work/.kept.txt", "/Work/%2Ekept.txt",
             "/Work/.kept%2Etxt", "/Work/../Work/.kept.txt", "/Work/.orphan.txt"}) {
        const QByteArray response = curl({QStringLiteral("-i"), url(QString::fromLatin1(path))}).out;
        EXPECT_TRUE(response.startsWith("HTTP/1.1 404 ")) << path << "\n" << headOf(response).constData();
        const QByteArray body = bodyOf(response);
        EXPECT_FALSE(body.contains("typed") || body.contains("kept") || body.contains("older")) << path;
    }
    EXPECT_EQ(curl({url(QStringLiteral("/Work/kept.rta"))}).out, "rich");
    // .profile is a hidden file of the guest's own, not a companion, and is served.
    EXPECT_EQ(curl({url(QStringLiteral("/Work/.profile"))}).out, "a guest's own hidden file");

    // Nor are they deleted or written over from the page.
    deleteFromPage(QStringLiteral("/Work/"), QStringLiteral(".kept.txt"));
    // Deleting .kept.txt from the page and uploading a file of that name both leave it as it was.
    // Their status codes are not checked.
    const QString source = testsupport::tempFolder() + QStringLiteral("/planted");
    writeFile(source, "planted");
    post(QStringLiteral("/Work/"),
        {QStringLiteral("file=@") + source + QStringLiteral(";filename=.kept.txt")});
    EXPECT_EQ(testfiles::readFile(m_root + QStringLiteral("/Work/.kept.txt")), "kept text");
}

// A guest names folders after other sites with the folder form; the redirect
// that adds a folder's "/" always names a path on this server, never another
// host (a browser reads "//host/" and "/\host/" as one).
TEST_F(WifiPageClient, FolderRedirectsNeverLeaveThisServer)
{
    // Makes two folders in the root: evil.example and, from %5C, one whose name begins with a
    // backslash. The redirects below rely on the first one existing.
    for (const QString& form :
        {QStringLiteral("foldername=evil.example"), QStringLiteral("foldername=%5Cevil.example")})
        ASSERT_EQ(createFolder(QStringLiteral("/"), form), "200");
    ASSERT_TRUE(QFileInfo(m_root + QStringLiteral("/evil.example")).isDir());
    // Paths starting with // or /// would read as another host if echoed into Location. The
    // redirect names the single-slash folder path instead and drops the query. /Work is the plain
    // case.
    const struct
    {
        const char* path;
        const char* location;
    } cases[] = {
        {"//evil.example", "/evil.example/"},
        {"///evil.example", "/evil.example/"},
        {"//evil.example?next=1", "/evil.example/"},
        {"/Work", "/Work/"},
    };
    for (const auto& c : cases) {
        const QByteArray answer = curl({QStringLiteral("-i"), url(QString::fromLatin1(c.path))}).out;
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 301 ")) << c.path << "\n" << answer.constData();
        // Matches the header from the CRLF before it to the one after, so a longer Location, such
        // as one keeping ?next=1, fails.
        EXPECT_TRUE(headOf(answer).contains("\r\nLocation: " + QByteArray(c.location) + "\r\n"))
            << c.path << "\n"
            << answer.constData();
        // Followed, it is this server's listing of the folder.
        const QByteArray followed = curl(
            {QStringLiteral("-L"), QStringLiteral("--max-redirs"), QStringLiteral("1"), QStringLiteral("-w"),
                QStringLiteral("%{url_effective}"), url(QString::fromLatin1(c.path))})
                                        .out;
        // -w %{url_effective} prints the final URL after the body, so the output ends with it. One
        // followed redirect must land on this server's folder URL and its listing.
        EXPECT_TRUE(followed.endsWith(url(QString::fromLatin1(c.location)).toLatin1())) << c.path;
        EXPECT_TRUE(followed.contains("Current Directory:")) << c.path;
    }
    // A backslash separates names in a request path: these name no folder.
    for (const char* path : {"/\\evil.example", "/%5Cevil.example", "//\\evil.example"}) {
        // A backslash, raw, encoded or after //, gets no redirect at all, so no Location can point
        // off the server.
        const QByteArray answer = curl({QStringLiteral("-i"), url(QString::fromLatin1(path))}).out;
        EXPECT_FALSE(headOf(answer).contains("Location:")) << path << "\n" << answer.constData();
    }
}

// A download carries an ETag and a Last-Modified; a client holding a copy
// gets 304 while the file is unchanged, and a resumed download whose copy is
// stale (If-Range names an old tag or date) gets the whole new file, never a
// slice of it spliced onto the old one.
TEST_F(WifiPageClient, ConditionalRequestsFollowTheFilesValidators)
{
    const QString path = m_root + QStringLiteral("/data.bin");
    // Gives data.bin a fixed modification time, so the Last-Modified the server sends is known in
    // advance and can be compared as text.
    const QDateTime old = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    // Returns the value of the first header line starting with the name and ": ". Splitting on LF
    // leaves a trailing CR, which trimmed removes. It returns an empty array when the header is
    // absent, and the name match is case-sensitive.
    auto headerValue = [](const QByteArray& response, const QByteArray& name) {
        for (const QByteArray& line : headOf(response).split('\n')) {
            if (line.startsWith(name + ": "))
                return line.mid(name.size() + 2).trimmed();
        }
        return QByteArray();
    };
    const QString target = url(QStringLiteral("/data.bin"));
    const QByteArray first = curl({QStringLiteral("-i"), target}).out;
    // Checks only that the ETag is quoted; its content is then reused as it is.
    const QByteArray tag = headerValue(first, "ETag");
    EXPECT_TRUE(tag.startsWith('"') && tag.endsWith('"')) << first.constData();
    EXPECT_EQ(headerValue(first, "Last-Modified"), "Tue, 14 Nov 2023 22:13:20 GMT");
    const QByteArray date = headerValue(first, "Last-Modified");

    // head adds -I to -i, turning the request into a HEAD. The result holds the head and any body.
    auto ask = [&](const QStringList& headers, bool head = false) {
        QStringList arguments {QStringLiteral("-i")};
        if (head)
            arguments << QStringLiteral("-I");
        for (const QString& header : headers)
            arguments << QStringLiteral("-H") << header;
        return curl(arguments + QStringList {target}).out;
    };
    const QString ifNoneMatch = QStringLiteral("If-None-Match: ") + QString::fromLatin1(tag);
    // A 304 is expected for the same tag, for the tag weakly among others, and for *. An
    // If-Modified-Since at or after the file's time also gets 304. One second earlier, or an
    // unparsable date, gets 200. A non-matching If-None-Match overrides a date that would match.
    const struct
    {
        QStringList headers;
        const char* statusLine;
    } unchanged[] = {
        {{ifNoneMatch}, "HTTP/1.1 304 Not Modified"},
        {{QStringLiteral("If-None-Match: \"other\", W/") + QString::fromLatin1(tag)},
            "HTTP/1.1 304 Not Modified"},
        {{QStringLiteral("If-None-Match: *")}, "HTTP/1.1 304 Not Modified"},
        {{QStringLiteral("If-None-Match: \"other\"")}, "HTTP/1.1 200 OK"},
        {{QStringLiteral("If-Modified-Since: ") + QString::fromLatin1(date)}, "HTTP/1.1 304 Not Modified"},
        {{QStringLiteral("If-Modified-Since: Wed, 15 Nov 2023 00:00:00 GMT")}, "HTTP/1.1 304 Not Modified"},
        {{QStringLiteral("If-Modified-Since: Tue, 14 Nov 2023 22:13:19 GMT")}, "HTTP/1.1 200 OK"},
        {{QStringLiteral("If-Modified-Since: yesterday")}, "HTTP/1.1 200 OK"},
        // If-None-Match goes before the date.
        {{QStringLiteral("If-None-Match: \"other\""),
             QStringLiteral("If-Modified-Since: ") + QString::fromLatin1(date)},
            "HTTP/1.1 200 OK"},
    };
    for (const auto& c : unchanged) {
        const QByteArray answer = ask(c.headers);
        EXPECT_TRUE(answer.startsWith(QByteArray(c.statusLine) + "\r\n"))
            << c.headers.join(QLatin1Char('|')).toStdString() << "\n"
            << answer.constData();
        // A 304 carries no body but repeats the ETag; a 200 carries the whole file.
        if (answer.startsWith("HTTP/1.1 304")) {
            EXPECT_TRUE(bodyOf(answer).isEmpty());
            EXPECT_EQ(headerValue(answer, "ETag"), tag);
        } else {
            EXPECT_EQ(bodyOf(answer), m_data);
        }
    }
    // HEAD gets the same 304.
    EXPECT_TRUE(ask({ifNoneMatch}, true).startsWith("HTTP/1.1 304 Not Modified\r\n"));

    // The current copy resumes with a slice; the file replaced, the same
    // If-Range gets the whole new file.
    const QString range = QStringLiteral("Range: bytes=900-");
    // bytes=900- asks for bytes 900 to the end, the last 100 of 1000. With an If-Range tag or date
    // that still matches, a 206 slice comes back.
    QByteArray resumed = ask({range, QStringLiteral("If-Range: ") + QString::fromLatin1(tag)});
    EXPECT_TRUE(resumed.startsWith("HTTP/1.1 206 ")) << resumed.constData();
    EXPECT_EQ(bodyOf(resumed), m_data.mid(900));
    resumed = ask({range, QStringLiteral("If-Range: ") + QString::fromLatin1(date)});
    EXPECT_TRUE(resumed.startsWith("HTTP/1.1 206 ")) << resumed.constData();

    // Writes the replacement beside the file, removes the old file and renames the new one into
    // place, then sets a time 60 seconds later. The two versions have the same size, so size alone
    // does not tell them apart.
    const QByteArray fresh = randomBytes(1000, 99);
    writeFile(m_root + QStringLiteral("/.new"), fresh);
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(m_root + QStringLiteral("/.new"), path));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(old.addSecs(60), QFileDevice::FileModificationTime));
    }
    // Each stale If-Range (old tag, old date or weak tag) gets 200 with the whole new file, never
    // the new file's bytes from 900 on.
    for (const QString& stale : {QStringLiteral("If-Range: ") + QString::fromLatin1(tag),
             QStringLiteral("If-Range: ") + QString::fromLatin1(date),
             QStringLiteral("If-Range: W/") + QString::fromLatin1(tag)}) {
        const QByteArray answer = ask({range, stale});
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << stale.toStdString() << "\n"
                                                              << answer.constData();
        EXPECT_EQ(bodyOf(answer), fresh) << stale.toStdString();
    }
    // The old tag no longer satisfies If-None-Match.
    EXPECT_TRUE(ask({ifNoneMatch}).startsWith("HTTP/1.1 200 OK\r\n"));
    const QByteArray newTag = headerValue(ask({}), "ETag");
    EXPECT_NE(newTag, tag);
    // With the new tag, a resumed download gets the slice of the new file.
    resumed = ask({range, QStringLiteral("If-Range: ") + QString::fromLatin1(newTag)});
    EXPECT_TRUE(resumed.startsWith("HTTP/1.1 206 ")) << resumed.constData();
    EXPECT_EQ(bodyOf(resumed), fresh.mid(900));
}

// HTTP/1.0 clients (curl -0, ApacheBench, scripts) are served when they name
// the host, answered without chunking and with the connection closed after
// the answer; without a Host a request is malformed.
TEST_F(WifiPageClient, ServesHttp10RequestsThatNameTheHost)
{
    // curl -0 speaks HTTP/1.0. The answer's status line still reads HTTP/1.1, and it comes with
    // Connection: close and a plain, unchunked body.
    const QByteArray whole
        = curl({QStringLiteral("-0"), QStringLiteral("-i"), url(QStringLiteral("/data.bin"))}).out;
    EXPECT_TRUE(whole.startsWith("HTTP/1.1 200 OK\r\n")) << whole.left(200).constData();
    EXPECT_TRUE(headOf(whole).contains("\r\nConnection: close"));
    EXPECT_FALSE(headOf(whole).contains("Transfer-Encoding"));
    EXPECT_EQ(bodyOf(whole), m_data);
    // Listing and upload work over HTTP/1.0 too.
    const QByteArray listing = curl({QStringLiteral("-0"), url(QStringLiteral("/Work/"))}).out;
    EXPECT_TRUE(listing.contains("Current Directory:"));
    const QString source = testsupport::tempFolder() + QStringLiteral("/old-client.txt");
    writeFile(source, "from 1.0");
    EXPECT_EQ(
        post(QStringLiteral("/Work/"), {QStringLiteral("file=@") + source}, {QStringLiteral("-0")}), "200");
    EXPECT_EQ(testfiles::readFile(m_root + QStringLiteral("/Work/old-client.txt")), "from 1.0");

    // Over a raw socket, a 1.0 request asking for keep-alive is still closed after its answer. One
    // without Host gets 400 and is closed as well.
    for (const QByteArray& request :
        {QByteArray("GET /data.bin HTTP/1.0\r\nConnection: keep-alive\r\nHost: 127.0.0.1:"
             + QByteArray::number(m_server.listeningPort()) + "\r\n\r\n"),
            QByteArray("GET /data.bin HTTP/1.0\r\n\r\n")}) {
        testsupport::LoopbackClient client(m_server.listeningPort());
        client.send(request);
        // Reads until the server closes, so the whole answer ends at the close.
        const QByteArray answer = client.receiveUntilClosed();
        EXPECT_TRUE(client.peerClosed());
        if (request.contains("Host:")) {
            EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << answer.left(200).constData();
            EXPECT_EQ(bodyOf(answer), m_data);
        } else {
            EXPECT_TRUE(answer.startsWith("HTTP/1.1 400 Bad Request\r\n")) << answer.left(200).constData();
        }
    }
    // ApacheBench speaks HTTP/1.0.
    const Run bench = run(
        QStringLiteral("ab"), {QStringLiteral("-n"), QStringLiteral("20"), url(QStringLiteral("/data.bin"))});
    // A negative exit code skips these checks, so the test passes where ab cannot run. Otherwise
    // all 20 requests must complete, with no failures and no non-2xx answers.
    if (bench.exitCode >= 0) {
        EXPECT_TRUE(bench.out.contains("Complete requests:      20")) << bench.out.constData();
        EXPECT_TRUE(bench.out.contains("Failed requests:        0")) << bench.out.constData();
        EXPECT_FALSE(bench.out.contains("Non-2xx responses")) << bench.out.constData();
    }
}

// An upload that replaces a document drops the old version's companions that
// are made again from it: no old picture, no old plain text mailed for the
// new rich text. A shared plain copy stays while another document still owns
// it, and a sheet's formatting stays to be set aside (see below).
TEST_F(WifiPageClient, AnUploadThatReplacesADocumentDropsItsCompanions)
{
    // Sheet.csv has formatting and a thumbnail, and Letter.rta has a hidden plain text. Shared.rtf
    // and Shared.rta share .Shared.txt, and Other.csv, with its own formatting, is left alone.
    const QString work = m_root + QStringLiteral("/Work");
    writeFile(work + QStringLiteral("/Sheet.csv"), "1,2");
    writeFile(work + QStringLiteral("/.Sheet.csv.metadata"), "<Tabulon/>");
    writeFile(work + QStringLiteral("/.Sheet.csv.thumbnail"), "old picture");
    writeFile(work + QStringLiteral("/Letter.rta"), "old rich");
    writeFile(work + QStringLiteral("/.Letter.txt"), "old text");
    writeFile(work + QStringLiteral("/Shared.rtf"), "{\\rtf1 a}");
    writeFile(work + QStringLiteral("/Shared.rta"), "b");
    writeFile(work + QStringLiteral("/.Shared.txt"), "shared text");
    writeFile(work + QStringLiteral("/.Other.csv.metadata"), "<other/>");
    writeFile(work + QStringLiteral("/Other.csv"), "9");
    const QString folder = testsupport::tempFolder();
    // Each upload carries a document's own name, so it replaces that document. The posted bytes
    // are "new " plus the name.
    for (const char* name : {"Sheet.csv", "Letter.rta", "Shared.rtf"}) {
        writeFile(folder + QLatin1Char('/') + QLatin1String(name), "new " + QByteArray(name));
        EXPECT_EQ(
            post(QStringLiteral("/Work/"), {QStringLiteral("file=@%1/%2").arg(folder, QLatin1String(name))}),
            "200")
            << name;
        EXPECT_EQ(
            testfiles::readFile(work + QLatin1Char('/') + QLatin1String(name)), "new " + QByteArray(name));
    }
    // After the uploads, the thumbnail and .Letter.txt are gone. .Shared.txt stays because
    // Shared.rta still owns it, and both .metadata files stay.
    EXPECT_EQ(entries(work),
        (QStringList {".Other.csv.metadata", ".Shared.txt", ".Sheet.csv.metadata", "Letter.rta", "Other.csv",
            "Shared.rta", "Shared.rtf", "Sheet.csv"}));
}

// A sheet saved with its formatting a moment ago, then replaced by an upload:
// the formatting is the user's work and is kept, but the next open does not
// apply it to the new cells; it sets it aside and says so.
TEST_F(WifiPageClient, ASheetReplacedByAnUploadKeepsItsFormattingAsideAndTellsAtTheNextOpen)
{
    const QString path = m_root + QStringLiteral("/Work/Budget.csv");
    writeFile(path, "a,b\nc,d\n");
    {
        // The sheet lives only in this block, so it is released before the upload. Making the
        // first cell bold and saving writes the formatting to the hidden .metadata file.
        auto sheet = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(path));
        ASSERT_TRUE(sheet->open());
        sheet->cellWithinSheet(0, 0)->setBoldFont(true);
        ASSERT_TRUE(sheet->save(sheet->fileURL(), platform::PlatformDocument::SaveOperation::ForOverwriting));
    }
    const QString sidecar = m_root + QStringLiteral("/Work/.Budget.csv.metadata");
    // Keeps the formatting's bytes so the test can show that the upload leaves the sidecar
    // untouched.
    const QByteArray formatting = testfiles::readFile(sidecar);
    ASSERT_FALSE(formatting.isEmpty());
    const QString source = testsupport::tempFolder() + QStringLiteral("/Budget.csv");
    writeFile(source, "new,cells\n");
    // Replaces Budget.csv with a one-row sheet whose first cell is "new".
    ASSERT_EQ(post(QStringLiteral("/Work/"), {QStringLiteral("file=@") + source}), "200");
    EXPECT_EQ(testfiles::readFile(sidecar), formatting);

    // Reopening reads the new cells without the old bold, reports the overwrite through
    // takeOpenNotice, and leaves the old formatting in a ".earlier" copy.
    auto reopened = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(path));
    ASSERT_TRUE(reopened->open());
    EXPECT_EQ(reopened->cellWithinSheet(0, 0)->value(), QStringLiteral("new"));
    EXPECT_FALSE(reopened->cellWithinSheet(0, 0)->isBoldFont());
    const QString notice = reopened->takeOpenNotice();
    EXPECT_TRUE(notice.contains(QStringLiteral("written over"))) << notice.toStdString();
    EXPECT_EQ(testfiles::readFile(sidecar + QStringLiteral(".earlier")), formatting);
}
