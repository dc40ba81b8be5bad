// Attachments handed to the desktop's mail program through the real
// xdg-email, with a stand-in mail program that records what it is given.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "support/TestEnvironment.h"
#include "ui/MailComposer.h"

using platform::MailComposer;
using platform::XdgEmailComposer;

namespace {

void writeText(const QString& path, const QByteArray& text)
{
    // Parent folders are made before writing, so paths inside new folders such as bin or
    // data/applications can be written directly.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// Makes a stand-in for a mail program that xdg-email composes for with one
// "-compose" string, the desktop's mail handler; it writes its arguments to
// `record`, one a line.
class StandInMailProgram
{
public:
    // Writes a shell script that prints each argument on its own line into m_record, a .desktop
    // entry running it for mailto links, and a mimeapps.list making that entry the default. It
    // then puts bin first on PATH, points XDG_DATA_HOME and XDG_CONFIG_HOME at these folders, and
    // unsets XDG_CURRENT_DESKTOP, so xdg-email cannot pick a desktop-specific route from it.
    explicit StandInMailProgram(const QString& base)
        : m_record(base + QStringLiteral("/arguments"))
    {
        const QString bin = base + QStringLiteral("/bin");
        const QString program = bin + QStringLiteral("/thunderbird");
        writeText(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(m_record) + "'\n");
        // Without the owner's execute bit the script could not be launched.
        QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
        writeText(base + QStringLiteral("/data/applications/stand-in-mail.desktop"),
            "[Desktop Entry]\nType=Application\nName=Mail\nExec=" + QFile::encodeName(program)
                + " %u\nMimeType=x-scheme-handler/mailto;\n");
        writeText(base + QStringLiteral("/config/mimeapps.list"),
            "[Default Applications]\nx-scheme-handler/mailto=stand-in-mail.desktop\n");
        // Saved in the order PATH, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CURRENT_DESKTOP; the
        // destructor restores them by these indices.
        m_saved = {qgetenv("PATH"), qgetenv("XDG_DATA_HOME"), qgetenv("XDG_CONFIG_HOME"),
            qgetenv("XDG_CURRENT_DESKTOP")};
        qputenv("PATH", QFile::encodeName(bin) + ':' + m_saved[0]);
        qputenv("XDG_DATA_HOME", QFile::encodeName(base + QStringLiteral("/data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(base + QStringLiteral("/config")));
        qunsetenv("XDG_CURRENT_DESKTOP");
    }
    ~StandInMailProgram()
    {
        qputenv("PATH", m_saved[0]);
        qputenv("XDG_DATA_HOME", m_saved[1]);
        qputenv("XDG_CONFIG_HOME", m_saved[2]);
        qputenv("XDG_CURRENT_DESKTOP", m_saved[3]);
    }
    QStringList arguments() const
    {
        QFile file(m_record);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // Returns an empty list if the script never ran and wrote no record. Empty lines are
        // dropped when the record is split.
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    QString m_record;
    QList<QByteArray> m_saved;
};

} // namespace

// A document's name chosen by a peer cannot add a recipient or split its
// attachment: the copy is attached under a name without the characters of
// the mail program's command string, and holds the document's bytes.
TEST(MailComposer, DocumentNamesCannotSteerTheMailProgram)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-email")).isEmpty())
        GTEST_SKIP() << "xdg-email is not installed";
    const QString base = testsupport::tempFolder();
    StandInMailProgram mail(base);
    // Each pair is a document's name and the file name its attached copy must have. Quote, comma,
    // equals sign and @ each become one underscore, so "',to='" turns into "__to__", while
    // non-ASCII letters, spaces and parentheses stay as they are.
    const struct
    {
        const char* name;
        const char* attached;
    } cases[] = {
        {"notes',to='someone@example.test.txt", "notes__to__someone_example.test.txt"},
        {"a,b.pdf", "a_b.pdf"},
        {"Grüße (2).txt", "Grüße (2).txt"},
        {"'", "_"},
    };
    QList<MailComposer::Attachment> attachments;
    for (const auto& c : cases) {
        const QString path = base + QStringLiteral("/documents/") + QString::fromUtf8(c.name);
        writeText(path, QByteArray("bytes of ") + c.name);
        attachments.append({path, QString::fromUtf8(c.name)});
    }
    XdgEmailComposer composer;
    platform::Error error;
    // On success this holds the copies' paths in the order of the attachments; on failure it is
    // empty and error carries the description printed below.
    const std::optional<QStringList> paths = composer.prepareAttachments(attachments, &error);
    ASSERT_TRUE(paths) << error.description.toStdString();
    ASSERT_EQ(paths->size(), attachments.size());
    for (qsizetype i = 0; i < paths->size(); ++i) {
        EXPECT_EQ(QFileInfo(paths->at(i)).fileName(), QString::fromUtf8(cases[i].attached));
        QFile copy(paths->at(i));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), QByteArray("bytes of ") + cases[i].name);
    }

    std::optional<bool> sent;
    composer.compose(QStringLiteral("Subject"), QStringLiteral("Body"), *paths, [&](bool ok) { sent = ok; });
    // xdg-email runs as a separate process, so the wait allows up to 30000 ms for the completion.
    ASSERT_TRUE(testsupport::waitFor([&] { return sent.has_value(); }, 30000));
    const QStringList arguments = mail.arguments();
    // The script records exactly two arguments, "-compose" and one string for the whole message. A
    // name that had split this string would show up as extra arguments or fields.
    ASSERT_EQ(arguments.size(), 2) << arguments.join(u'\n').toStdString();
    EXPECT_EQ(arguments.at(0), QStringLiteral("-compose"));
    const QString compose = arguments.at(1);
    EXPECT_FALSE(compose.contains(QStringLiteral("someone@example.test"))) << compose.toStdString();
    EXPECT_FALSE(compose.contains(QStringLiteral("to="))) << compose.toStdString();
    // Every attachment is one whole path of a copy.
    const qsizetype start = compose.indexOf(QStringLiteral("attachment='"));
    ASSERT_GE(start, 0) << compose.toStdString();
    ASSERT_TRUE(compose.endsWith(u'\'')) << compose.toStdString();
    // start + 12 skips the twelve characters of attachment=' and chopped(1) drops the closing
    // quote. Splitting the rest on commas gives one entry per copy only because no copy's name
    // keeps a comma.
    const QStringList attached = compose.mid(start + 12).chopped(1).split(u',');
    EXPECT_EQ(attached.size(), paths->size()) << compose.toStdString();
    for (const QString& one : attached) {
        const QString local = one.startsWith(QLatin1String("file://")) ? one.mid(7) : one;
        EXPECT_TRUE(paths->contains(local)) << one.toStdString();
    }
}
