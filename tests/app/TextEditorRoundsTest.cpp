// The text editor over many rounds of a user's journey from the folder
// browser: what one round leaves behind in memory.
#include <malloc.h>

#include <QCoreApplication>
#include <QTest>

#include "UserInputSupport.h"
#include "app/DirectoryViewController.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/TextView.h"
#include "viewers/TextDocumentViewController.h"

using testsupport::waitFor;

namespace {

// The bytes the allocator hands out now, in all its arenas and mappings:
// live objects, not the pages the process happens to hold.
qint64 allocatedBytes()
{
    malloc_trim(0);
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks) + qint64(info.hblkhd);
}

class TextEditorRounds : public UserInputTest
{
};

// Clicked open in the browser, typed in, saved with Ctrl+S, typed in again
// and saved from the back menu (which leaves the editor), round after
// round: after the first rounds (fonts, the style's pixmap cache), a round
// keeps less than 100 KB.
TEST_F(TextEditorRounds, ARoundOfOpenTypeAndSaveKeepsLessThan100KB)
{
    const QString path = testsupport::documentsFolder() + "/notes.txt";
    QByteArray text;
    for (int line = 0; line < 2000; ++line)
        text += "Line " + QByteArray::number(line) + " of the notes, typed over and over.\n";
    testsupport::writeFile(path, text);
    start();

    constexpr int kWarmRounds = 5;
    constexpr int kMeasuredRounds = 10;
    qint64 before = 0;
    for (int round = 0; round < kWarmRounds + kMeasuredRounds; ++round) {
        SCOPED_TRACE(round);
        if (round == kWarmRounds)
            before = allocatedBytes();
        clickRow("notes.txt");
        ASSERT_TRUE(waitFor([&] { return qobject_cast<TextDocumentViewController*>(topScreen()); }, 10000));
        auto* editor = qobject_cast<TextDocumentViewController*>(topScreen());
        ASSERT_TRUE(waitFor([&] { return !editor->activityIndicator()->isAnimating(); }, 10000));
        click(editor->textView()->viewport());
        key(Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClicks(editor->textView(), "round ");
        key(Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(waitFor([&] { return !editor->activityIndicator()->isAnimating(); }, 10000));
        QTest::keyClicks(editor->textView(), "again ");
        key(Qt::Key_Escape);
        key(Qt::Key_Escape);
        ASSERT_TRUE(clickMenuEntry(shownMenu(), "Save"));
        ASSERT_TRUE(waitFor([&] { return browser(); }, 10000));
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    EXPECT_TRUE(testfiles::readFile(path).startsWith("round again round again "));
    const qint64 perRound = (allocatedBytes() - before) / kMeasuredRounds;
    EXPECT_LT(perRound, 100 * 1024) << "bytes kept per round";
}

} // namespace
