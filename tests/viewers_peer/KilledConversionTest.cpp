// "Make Rich Text" killed by a real kill of the text tool the moment the rich
// file first shows under its name: what shows there is the whole text, never
// an empty document beside the plain one, and no text is lost.
#include <csignal>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include "core/TextDocument.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

TEST(KilledConversion, TheConvertedFileShowsUnderItsNameOnlyWhole)
{
    const QString folder = testfiles::makeFolder(QStringLiteral("killed conversion"));
    QByteArray text;
    for (int line = 0; line < 50000; ++line)
        text += "line " + QByteArray::number(line) + " of the notes that must survive\n";
    const QString plain = testfiles::makeFile(folder, QStringLiteral("big.txt"), text);
    const QString rich = QDir(folder).filePath(QStringLiteral("big.rtf"));

    QProcess tool;
    tool.start(QStringLiteral(EDIT_TEXT), {plain, QStringLiteral("convert")});
    ASSERT_TRUE(tool.waitForStarted());
    bool caught = false;
    while (!caught && tool.state() != QProcess::NotRunning) {
        if (QFileInfo::exists(rich)) {
            ::kill(pid_t(tool.processId()), SIGKILL);
            caught = true;
        }
        QThread::usleep(100);
    }
    tool.waitForFinished();
    ASSERT_TRUE(caught) << "the tool ended before the rich file showed";

    TextDocument converted(QUrl::fromLocalFile(rich));
    ASSERT_TRUE(converted.open());
    ASSERT_TRUE(converted.attributedText());
    EXPECT_TRUE(converted.attributedText()->string() == QString::fromUtf8(text))
        << "the rich file holds " << converted.attributedText()->string().size() << " characters of "
        << text.size();
    // The plain file goes only after the rich one is whole; either way the
    // text is all there.
    if (QFileInfo::exists(plain))
        EXPECT_EQ(testfiles::readFile(plain), text);
}
