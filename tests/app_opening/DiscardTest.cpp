// Leaving an editor by Discard, over (changed?, new?, close succeeds?).
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "FakeBrowser.h"
#include "core/TextDocument.h"
#include "core_ui/DocumentViewController.h"
#include "document/Document.h"
#include "support/TestFiles.h"
#include "ui/AlertView.h"

namespace {

// A document whose close can be made to fail (after it has done its work).
class FakeDocument : public Document
{
public:
    using Document::Document;

    bool close(platform::Error* error) override
    {
        // The base close runs first, so the document still ends Closed (as the table checks) even
        // when failClose makes the call report failure.
        const bool closed = Document::close(error);
        return closed && !failClose;
    }

    // Set by pushEditor from closeSucceeds; false keeps the base result.
    bool failClose = false;
};

class Editor : public DocumentViewController
{
public:
    using DocumentViewController::DocumentViewController;
    void documentUrlChangedTo(const QUrl& url, std::function<void(bool)> completion) override
    {
        // Any document the editor is moved to is again a FakeDocument, with failClose back at
        // false.
        replaceDocument(std::make_shared<FakeDocument>(url), std::move(completion));
    }
};

// Each table row calls pushEditor again, so m_path and m_editor refer to the latest editor.
class DiscardTest : public BrowserTest
{
protected:
    // An editor pushed over the browser for a document on "doc.txt" that
    // holds "on disk", opened.
    std::shared_ptr<FakeDocument> pushEditor(bool changed, bool isNew, bool closeSucceeds)
    {
        // Rewritten on every call, so each row starts from the text "on disk".
        m_path = testfiles::makeFile(m_folder, QStringLiteral("doc.txt"), "on disk");
        auto document = std::make_shared<FakeDocument>(QUrl::fromLocalFile(m_path));
        EXPECT_TRUE(document->open());
        // Marked new only after open, so open reads the file as for any existing document.
        document->setIsNewDocument(isNew);
        document->failClose = !closeSucceeds;
        if (changed) {
            document->setData("edited");
            // Recorded as a done change, so the document has unsaved changes, which is what
            // "changed" means in the table.
            document->updateChangeCount(platform::PlatformDocument::ChangeKind::Done);
        }
        // A QPointer, so m_editor reads null once the editor object is deleted.
        m_editor = new Editor(document);
        m_navigation->pushViewController(m_editor, false);
        return document;
    }

    QString m_path;
    QPointer<Editor> m_editor;
};

TEST_F(DiscardTest, DiscardTable)
{
    struct Case
    {
        bool changed;
        bool isNew;
        bool closeSucceeds;
        const char* onDisk; // "<missing>": the file and its companions are gone
        int alerts;
    };
    // Reading the rows: a new document whose close succeeds loses its file and companions; a
    // changed document that isn't new ends with "on disk" and its edit is not written; an alert
    // comes only when a changed document's close fails. Row six, for example: changed, not new,
    // close fails, so the file keeps "on disk" and one alert shows.
    const Case cases[] = {
        {false, false, true, "on disk", 0},
        {true, false, true, "on disk", 0},
        {false, true, true, "<missing>", 0},
        {true, true, true, "<missing>", 0},
        {false, false, false, "on disk", 0},
        {true, false, false, "on disk", 1},
        {false, true, false, "on disk", 0},
        {true, true, false, "on disk", 1},
    };
    for (const Case& c : cases) {
        const std::string label = "changed " + std::to_string(c.changed) + ", new " + std::to_string(c.isNew)
            + ", close succeeds " + std::to_string(c.closeSucceeds);
        std::shared_ptr<FakeDocument> document = pushEditor(c.changed, c.isNew, c.closeSucceeds);
        // Listed once and kept for the cleanup below.
        const QStringList companions = Document::companionPaths(m_path);
        // Every companion is written, so the checks can tell which ones the discard removes.
        for (const QString& companion : companions)
            testfiles::writeFile(companion, "companion");

        m_editor->discard();
        // The discard's work passes through the document queue, so the checks wait for it first.
        settle();

        EXPECT_EQ(testfiles::readFile(m_path), QByteArray(c.onDisk)) << label;
        // The thumbnail and metadata companions go exactly when the file goes.
        EXPECT_EQ(
            QFile::exists(Document::thumbnailCompanionPath(m_path)), QByteArray(c.onDisk) != "<missing>")
            << label;
        EXPECT_EQ(QFile::exists(Document::metadataCompanionPath(m_path)), QByteArray(c.onDisk) != "<missing>")
            << label;
        // ".doc.txt" is the plain text of a rich "doc.rtf", never this document's.
        EXPECT_TRUE(QFile::exists(Document::plainTextCompanionPath(m_path))) << label;
        EXPECT_EQ(platform::AlertView::visibleAlerts().size(), c.alerts) << label;
        EXPECT_EQ(stack().size(), 1) << label; // the editor is left in every case
        // Closed even where close reports failure, since FakeDocument runs the base close before
        // forcing its result.
        EXPECT_TRUE(document->documentState() & platform::PlatformDocument::Closed) << label;

        // Answered here because visibleAlerts counts every alert on screen, and the next row
        // expects its own count.
        for (platform::AlertView* alert : platform::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex());
        for (const QString& companion : companions)
            QFile::remove(companion);
        // Removed so the next row's makeFile writes a fresh file.
        QFile::remove(m_path);
    }
}

TEST_F(DiscardTest, ANewDocumentTakesOnlyTheCompanionsItWrote)
{
    // A new rich document writes its plain text as it closes; discarding it
    // takes that along, and leaves the companion of another document alone.
    const QString draft = testfiles::makeFile(m_folder, QStringLiteral("Draft.rtf"), "");
    const QString others
        = testfiles::makeFile(m_folder, QStringLiteral(".Notes.txt"), "plain text of Notes.rtf");
    // The rich Draft.rtf writes a plain-text companion as it closes; the plain Notes.txt must not
    // take ".Notes.txt", which belongs to a Notes.rtf.
    for (const QString& name : {QStringLiteral("Draft.rtf"), QStringLiteral("Notes.txt")}) {
        auto document = std::make_shared<TextDocument>(QUrl::fromLocalFile(QDir(m_folder).filePath(name)));
        // Only Draft.rtf was made above, so an empty Notes.txt is written for open to read.
        if (name == QLatin1String("Notes.txt"))
            testfiles::writeFile(document->filePath(), "");
        ASSERT_TRUE(document->open());
        document->setIsNewDocument(true);
        document->setText(QStringLiteral("typed"));
        m_editor = new Editor(document);
        m_navigation->pushViewController(m_editor, false);
        m_editor->discard();
        settle();
        // A new document's own file is gone after the discard, whichever kind it is.
        EXPECT_FALSE(QFile::exists(document->filePath())) << name.toStdString();
    }
    EXPECT_FALSE(QFile::exists(draft));
    EXPECT_FALSE(QFile::exists(Document::plainTextCompanionPath(draft)));
    EXPECT_EQ(testfiles::readFile(others), QByteArray("plain text of Notes.rtf"));
}

TEST_F(DiscardTest, DiscardWritesNothingWhenTheFileCantBeReadBack)
{
    std::shared_ptr<FakeDocument> document = pushEditor(true, false, true);
    // With the file gone, reverting the changed document has nothing to read back.
    QFile::remove(m_path); // the revert has nothing to read
    m_editor->discard();
    settle();
    // The discard does not recreate the file with the edits.
    EXPECT_FALSE(QFile::exists(m_path));
    EXPECT_EQ(stack().size(), 1);
}

} // namespace
