// Closing the main window, quitting with Ctrl+Q, or a termination signal,
// while an editor holds unsaved edits: they are saved as the editor's Save
// would save them, or the window stays open.
#include <csignal>

#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTextCursor>

#include "AppDelegateTestSupport.h"
#include "app/DirectoryViewController.h"
#include "app/MainViewController.h"
#include "core/Directory.h"
#include "core_ui/DocumentsNavigationController.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/TextView.h"
#include "ui/Window.h"
#include "viewers/TextDocumentViewController.h"

namespace {

// The two roads out: the window's close, and Ctrl+Q typed in the editor.
enum class Road {
    CloseWindow,
    CtrlQ,
};

class ClosingWithEdits : public AppDelegateTest, public ::testing::WithParamInterface<Road>
{
protected:
    // Launches; a key reaches the window only once the launch's question
    // (a window-modal alert) is answered, so that road answers it first.
    void launchForRoad()
    {
        launch();
        if (GetParam() == Road::CtrlQ) {
            for (platform::AlertView* alert : platform::AlertView::visibleAlerts())
                alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex());
        }
    }

    // Takes this test's road out; answers whether the window closed. The
    // key goes to the window as the system delivers it, to the focused
    // editor.
    bool leave(platform::Window* window, QWidget* focused)
    {
        if (GetParam() == Road::CloseWindow)
            return window->close();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        focused->setFocus();
        QTest::keyClick(window->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
        QCoreApplication::processEvents();
        return !window->isVisible();
    }

    // Opens the file in its editor and types at the end of its text.
    TextDocumentViewController* openAndType(const QString& path, const QString& typed)
    {
        delegate->showOpenedFile(QUrl::fromLocalFile(path));
        TextDocumentViewController* editor = nullptr;
        EXPECT_TRUE(testsupport::waitFor([&] {
            editor = qobject_cast<TextDocumentViewController*>(topScreen());
            return editor != nullptr;
        }));
        if (!editor)
            return nullptr;
        platform::TextView* text = editor->textView();
        text->setFocus();
        text->moveCursor(QTextCursor::End);
        QTest::keyClicks(text, typed);
        return editor;
    }

    // Presses Escape in the launch's storage question, as the user would;
    // answers whether the question went.
    bool cancelLaunchQuestionByKey()
    {
        QDialog* question = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(widget);
                dialog && dialog->isVisible() && dialog->windowTitle() == localized("Storage Option"))
                question = dialog;
        }
        if (!question)
            return false;
        question->activateWindow();
        if (!QTest::qWaitForWindowActive(question))
            return false;
        QTest::keyClick(question->windowHandle(), Qt::Key_Escape);
        return !visibleAlertTitles().contains(localized("Storage Option"));
    }

    // The alerts on screen that tell of this file (the launch may show
    // others).
    static QList<platform::AlertView*> alertsAbout(const QString& name)
    {
        QList<platform::AlertView*> about;
        for (platform::AlertView* alert : platform::AlertView::visibleAlerts()) {
            if (alert->message().contains(name))
                about.append(alert);
        }
        return about;
    }
};

TEST_P(ClosingWithEdits, ClosingTheWindowSavesTheEditorsDocument)
{
    launchForRoad();
    platform::Window* window = delegate->window();
    ASSERT_TRUE(window->isVisible());
    const QString path
        = testfiles::makeFile(Directory::homeDirectory(), QStringLiteral("notes.txt"), "first");
    TextDocumentViewController* editor = openAndType(path, QStringLiteral(" and more"));
    ASSERT_TRUE(editor);

    EXPECT_TRUE(leave(window, editor->textView()));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(testfiles::readFile(path), QByteArray("first and more"));
    EXPECT_TRUE(alertsAbout(QStringLiteral("notes.txt")).isEmpty());
}

// A logout or shutdown sends SIGTERM: the edits are saved as a close saves
// them (without the handler the signal would end this process).
TEST_P(ClosingWithEdits, ATerminationSignalSavesAsClosingTheWindowDoes)
{
    if (GetParam() != Road::CloseWindow)
        GTEST_SKIP() << "the signal takes no road of the user's";
    launch();
    platform::Window* window = delegate->window();
    const QString path = testfiles::makeFile(Directory::homeDirectory(), QStringLiteral("a.txt"), "first");
    ASSERT_TRUE(openAndType(path, QStringLiteral(" and more")));
    platform::Application::shared().installQuitRequests();

    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    EXPECT_TRUE(testsupport::waitFor([&] { return !window->isVisible(); }));
    EXPECT_EQ(testfiles::readFile(path), QByteArray("first and more"));
    EXPECT_TRUE(alertsAbout(QStringLiteral("a.txt")).isEmpty());
}

TEST_P(ClosingWithEdits, AWindowWhoseEditsCannotBeSavedStaysOpenAndSaysWhy)
{
    launchForRoad();
    platform::Window* window = delegate->window();
    const QString folder = Directory::homeDirectory() + QStringLiteral("/Locked");
    const QString path = testfiles::makeFile(folder, QStringLiteral("notes.txt"), "first");
    TextDocumentViewController* editor = openAndType(path, QStringLiteral(" and more"));
    ASSERT_TRUE(editor);
    if (!testfiles::makeUnwritable(folder)) {
        testfiles::makeWritable(folder);
        GTEST_SKIP() << "this file system can't refuse writes to this user";
    }

    const bool closed = leave(window, editor->textView());
    testfiles::makeWritable(folder);
    EXPECT_FALSE(closed);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(topScreen(), editor);
    EXPECT_EQ(editor->textView()->toPlainText(), QStringLiteral("first and more"));
    EXPECT_EQ(testfiles::readFile(path), QByteArray("first"));
    const QList<platform::AlertView*> alerts = alertsAbout(QStringLiteral("notes.txt"));
    ASSERT_EQ(alerts.size(), 1) << visibleAlertTitles().join(QLatin1Char('|')).toStdString();
    alerts.first()->dismissWithClickedButtonIndex(alerts.first()->cancelButtonIndex());

    // With the folder writable again the next close saves and goes.
    EXPECT_TRUE(leave(window, editor->textView()));
    EXPECT_EQ(testfiles::readFile(path), QByteArray("first and more"));
}

// The launch's question answered by Escape (its cancel button) while an
// editor holds edits: the browser goes back to its home folder, and the
// editor's edits are saved as it leaves rather than lost with it.
TEST_P(ClosingWithEdits, AnsweringTheLaunchQuestionKeepsTheEditorsEdits)
{
    launch();
    platform::Window* window = delegate->window();
    const QString path
        = testfiles::makeFile(Directory::homeDirectory(), QStringLiteral("notes.txt"), "first");
    TextDocumentViewController* editor = openAndType(path, QStringLiteral(" and more"));
    ASSERT_TRUE(editor);

    ASSERT_TRUE(cancelLaunchQuestionByKey());
    EXPECT_EQ(testfiles::readFile(path), QByteArray("first and more"));

    EXPECT_TRUE(leave(window, delegate->mainViewController()->directoryViewController()->view()));
    EXPECT_EQ(testfiles::readFile(path), QByteArray("first and more"));
}

TEST_P(ClosingWithEdits, AnEditorWhoseEditsCannotBeSavedOutlastsTheLaunchQuestion)
{
    launch();
    platform::Window* window = delegate->window();
    const QString folder = Directory::homeDirectory() + QStringLiteral("/Locked");
    const QString path = testfiles::makeFile(folder, QStringLiteral("notes.txt"), "first");
    TextDocumentViewController* editor = openAndType(path, QStringLiteral(" and more"));
    ASSERT_TRUE(editor);
    if (!testfiles::makeUnwritable(folder)) {
        testfiles::makeWritable(folder);
        GTEST_SKIP() << "this file system can't refuse writes to this user";
    }

    const bool cancelled = cancelLaunchQuestionByKey();
    testfiles::makeWritable(folder);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(topScreen(), editor);
    EXPECT_EQ(editor->textView()->toPlainText(), QStringLiteral("first and more"));
    const QList<platform::AlertView*> alerts = alertsAbout(QStringLiteral("notes.txt"));
    ASSERT_EQ(alerts.size(), 1) << visibleAlertTitles().join(QLatin1Char('|')).toStdString();
    alerts.first()->dismissWithClickedButtonIndex(alerts.first()->cancelButtonIndex());

    EXPECT_TRUE(leave(window, editor->textView()));
    EXPECT_EQ(testfiles::readFile(path), QByteArray("first and more"));
}

INSTANTIATE_TEST_SUITE_P(Roads, ClosingWithEdits, ::testing::Values(Road::CloseWindow, Road::CtrlQ),
    [](const ::testing::TestParamInfo<Road>& info) {
        return info.param == Road::CloseWindow ? "CloseWindow" : "CtrlQ";
    });

} // namespace
