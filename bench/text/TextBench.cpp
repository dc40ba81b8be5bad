// Rich text in the editor, against LibreOffice headless in the same run:
// printing a generated RTF of at least 300 pages to PDF (A4 with 20 pt
// margins, set in the document, so both print on the same paper), each as a
// program (ours: `edit-text FILE print=OUT.pdf`, which reads the file, lays
// it out and prints it through RichTextRenderer; the peer: `soffice
// --headless --convert-to pdf`), and the time from opening a 5 MB RTF in the
// editor to its first painted text.
//
//   bench_text [--pages N] [--runs N]
//   bench_text --large [text,log,line,paragraphs]
//
// --large: a 50 MB text of short lines, a 12 MB log of 200,000 lines, a
// 12 MB line without a space and 2 million empty paragraphs of RTF, each in a
// process of its own. For each: the time from opening the file to the
// editor's first painted page and until its spinner stops, and the worst
// lateness of a 10 ms timer on the main thread. Plain texts then go on as a
// reader does: Ctrl+End (the time until the last line is on screen), typing
// at the end, Ctrl+A, Ctrl+S (the file is read back: the whole text with the
// typing at its end); each step's lateness and the resident memory the text
// took are printed. Goals: first page and last line within 1 s, the timer
// never more than 20 ms late (less the time the thread waited for a
// processor, other programs' load), memory at most 4 times the file's size;
// exits 1 when one is missed. Rich texts are scrolled to the end of what is
// shown 20 times instead, then take Ctrl+End, typing, Ctrl+A and Ctrl+S as
// plain ones, with the same goals for the first page and the timer, and the
// saved file is read back, and the memory the text took is printed ("rich=N":
// N MB of formatted paragraphs, not in the default list). The editors are shown in one window, made at the
// start as the application makes its own at launch. No peer opens such texts in an editor here. Printing:
// exits 1 when ours takes more than 0.2 of the peer's time per page. Ours and the peer take turns (ours first
// in even runs); each run is printed with the load average; the medians with their ranges and their ratio
// come last.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>

#include "BenchSupport.h"
#include "MainThreadMeasure.h"
#include "core/Context.h"
#include "core/TextDocument.h"
#include "foundation/DispatchQueue.h"
#include "foundation/MainHandBack.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/Animation.h"
#include "ui/NavigationController.h"
#include "ui/TextView.h"
#include "ui/Window.h"
#include "viewers/TextDocumentViewController.h"

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Paragraphs of mixed text: plain, bold, italic and coloured words, a larger
// heading every 40 paragraphs.
QByteArray richText(int paragraphs)
{
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252"
                     // A4 with 20 pt margins, as the editor prints: the peer takes its
                     // page from the document, so both print the same pages.
                     "\\paperw11906\\paperh16838\\margl400\\margr400\\margt400\\margb400"
                     "{\\fonttbl{\\f0\\fswiss Liberation Sans;}{\\f1\\froman Liberation "
                     "Serif;}}{\\colortbl;\\red200\\green20\\blue20;\\red20\\green20\\blue160;}\\f0\\fs24\n";
    static const char* const words[]
        = {"the", "quarterly", "report", "shows", "budget", "figures", "for", "north", "and", "south",
            "regions", "with", "notes", "on", "travel", "meetings", "invoices", "summer", "totals"};
    const int count = int(sizeof(words) / sizeof(words[0]));
    for (int p = 0; p < paragraphs; ++p) {
        if (p % 40 == 0)
            rtf += "\\pard\\qc\\f1\\fs36\\b Section " + QByteArray::number(p / 40 + 1)
                + "\\b0\\fs24\\f0\\par\n\\pard ";
        for (int w = 0; w < 60; ++w) {
            const QByteArray word = words[(p * 7 + w * 3) % count];
            switch ((p + w) % 17) {
            case 0:
                rtf += "\\b " + word + "\\b0 ";
                break;
            case 5:
                rtf += "\\i " + word + "\\i0 ";
                break;
            case 9:
                rtf += "\\cf1 " + word + "\\cf0 ";
                break;
            default:
                rtf += word + ' ';
            }
        }
        rtf += "\\par\n";
    }
    rtf += "}";
    return rtf;
}

int pdfPages(const QString& pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdfinfo"), {pdf});
    process.waitForFinished(60000);
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("^Pages:\\s*(\\d+)"), QRegularExpression::MultilineOption)
              .match(QString::fromUtf8(process.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// Prints with the editor's tool, as a program like the peer; answers the
// pages of the PDF.
int printOurs(const QString& rtf, const QString& pdf)
{
    QProcess process;
    process.start(QStringLiteral(EDIT_TEXT), {rtf, QStringLiteral("print=") + pdf});
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
        qFatal("edit-text failed: %s", process.readAllStandardError().constData());
    return pdfPages(pdf);
}

bool convertWithOffice(
    const QString& office, const QString& profile, const QString& rtf, const QString& outDir)
{
    QProcess process;
    process.start(office,
        {QStringLiteral("--headless"), QStringLiteral("--norestore"),
            QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(),
            QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"), outDir, rtf});
    return process.waitForFinished(600000) && process.exitCode() == 0;
}

// The 1-minute load average.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly)
        ? QString::fromLatin1(file.readLine()).section(QLatin1Char(' '), 0, 0)
        : QStringLiteral("?");
}

// Printing: ours at most this share of the peer's time per page.
constexpr double kPrintGoal = 0.2;

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// Watches a widget for its first paint.
class PaintWatch : public QObject
{
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

// The editor as the opener shows it, pushed onto the navigation of the
// application's one window (1024×768, made and painted once, as at launch);
// the editor leaves the screen with this.
class EditorOnScreen
{
public:
    EditorOnScreen()
        : m_navigation(navigation())
    {
    }
    ~EditorOnScreen()
    {
        if (editor && m_navigation->topViewController() == editor)
            m_navigation->popViewController(false);
        QCoreApplication::processEvents();
    }

    // Makes the document's editor, not shown yet.
    TextDocumentViewController* make(const std::shared_ptr<TextDocument>& document)
    {
        editor = new TextDocumentViewController(document);
        return editor;
    }
    // Shows the editor made, watching its text for the first paint.
    void show()
    {
        editor->textView()->viewport()->installEventFilter(&watch);
        m_navigation->pushViewController(editor, false);
    }

    TextDocumentViewController* editor = nullptr;
    PaintWatch watch;

private:
    // The window lives as long as the process.
    static platform::NavigationController* navigation()
    {
        static platform::NavigationController* const shared = [] {
            auto* navigation = new platform::NavigationController(new platform::ViewController);
            auto* window = new platform::Window;
            window->resize(1024, 768);
            window->setRootViewController(navigation);
            window->makeKeyAndVisible();
            QCoreApplication::processEvents();
            return navigation;
        }();
        return shared;
    }

    platform::NavigationController* m_navigation;
};

// Seconds from opening the file to the editor's first painted text.
double openToFirstPaint(const QString& rtf)
{
    QElapsedTimer timer;
    timer.start();
    auto document = std::make_shared<TextDocument>(QUrl::fromLocalFile(rtf));
    bool opened = false;
    Context::iCloudQueue().sync([&] { opened = document->open(); });
    if (!opened)
        qFatal("cannot open %s", qPrintable(rtf));
    const double read = timer.nsecsElapsed() / 1e9;
    Context::current()->setDocument(document);
    EditorOnScreen screen;
    TextDocumentViewController* editor = screen.make(document);
    const double built = timer.nsecsElapsed() / 1e9;
    screen.show();
    while (!screen.watch.painted) {
        editor->textView()->viewport()->repaint();
        QCoreApplication::processEvents();
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("  read %.3f s, editor built %.3f s, painted %.3f s\n", read, built - read, seconds - built);
    return seconds;
}

constexpr double kFirstPageGoalS = 1.0;
constexpr qint64 kLateGoalMs = 20;
constexpr qint64 kGiveUpMs = 10 * 60 * 1000;
constexpr int kEndPresses = 20;

void spin(qint64 ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// One step of the reader's, timed against the main thread's timer.
class Step
{
public:
    explicit Step(const char* name)
        : m_name(name)
    {
        m_probe.start();
        m_timer.start();
    }
    // Prints the step; answers whether the timer kept its goal.
    bool done(const QString& more = QString())
    {
        const qint64 late = m_probe.lateMaxMs();
        const qint64 waiting = m_probe.lateMaxWaitingMs();
        const bool met = late - waiting <= kLateGoalMs;
        std::printf(
            "  %-12s %.3f s; timer late at most %lld ms (%lld waiting for a processor; goal %lld)%s %s\n",
            m_name, m_timer.nsecsElapsed() / 1e9, static_cast<long long>(late),
            static_cast<long long>(waiting), static_cast<long long>(kLateGoalMs), qPrintable(more),
            met ? "" : "MISSED");
        std::fflush(stdout);
        return met;
    }
    double seconds() const { return m_timer.nsecsElapsed() / 1e9; }

private:
    const char* m_name;
    MainThreadMeasure m_probe;
    QElapsedTimer m_timer;
};

// The text both long-text cases type at the end.
constexpr char kTypedAtTheEnd[] = "typed at the end";

// Types kTypedAtTheEnd, selects all and goes back to the end, timing the
// typing and the selecting; answers whether both kept the goal.
bool typeThenSelectAll(QWidget* view)
{
    Step typing("typing");
    for (const char key : QByteArrayView(kTypedAtTheEnd)) {
        QTest::keyClick(view, key);
        spin(30);
    }
    spin(500);
    bool met = typing.done();
    Step all("Ctrl+A");
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    spin(500);
    met = all.done() && met;
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    spin(100);
    return met;
}

// A rich text as a reader goes through it; answers whether every goal was met.
bool measure(const char* what, const QString& path)
{
    const qint64 rssBefore = processStatusKb("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    auto document = std::make_shared<TextDocument>(QUrl::fromLocalFile(path));
    bool opened = false;
    Context::iCloudQueue().sync([&] { opened = document->open(); });
    if (!opened)
        qFatal("cannot open %s", qPrintable(path));
    const double read = timer.nsecsElapsed() / 1e9;
    const QString original = document->attributedText() ? document->attributedText()->string() : QString();
    Context::current()->setDocument(document);
    EditorOnScreen screen;
    MainThreadMeasure probe;
    probe.start();
    TextDocumentViewController* editor = screen.make(document);
    screen.show();
    while (!screen.watch.painted && timer.elapsed() < kGiveUpMs) {
        editor->textView()->viewport()->update();
        QCoreApplication::processEvents();
    }
    const double painted = timer.nsecsElapsed() / 1e9;
    while (editor->activityIndicator()->isAnimating() && timer.elapsed() < kGiveUpMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double setUp = timer.nsecsElapsed() / 1e9;
    platform::TextView* view = editor->textView();
    view->setFocus();
    view->setSelectedRange(0, 0);
    QTest::keyClick(view, Qt::Key_A);
    spin(1000);
    // The reader goes on: the scroll bar to the end of what is shown, again
    // and again.
    for (int i = 0; i < kEndPresses; ++i) {
        view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
        spin(100);
    }
    // The characters shown: up to the end of the last block shown (the
    // view may hold more, hidden until the reader comes near).
    const auto shownLength = [view] {
        int shown = view->length();
        if (QTextDocument* document = view->document()) {
            QTextBlock block = document->lastBlock();
            while (block.isValid() && !block.isVisible())
                block = block.previous();
            shown = block.isValid() ? block.position() + block.length() - 1 : 0;
        }
        return shown;
    };
    const int shownAfterEnds = shownLength();
    spin(1000);
    const double firstPage = painted;
    bool met = firstPage <= kFirstPageGoalS && probe.lateMaxMs() - probe.lateMaxWaitingMs() <= kLateGoalMs;
    std::printf(
        "%-10s read %.3f s, first page %.3f s (goal %.1f), set up %.3f s, %d of %d characters shown after "
        "%d scrolls to the end; timer late at most %lld ms (%lld waiting for a processor; goal %lld)%s\n",
        what, read, firstPage, kFirstPageGoalS, setUp, shownAfterEnds, view->length(), kEndPresses,
        static_cast<long long>(probe.lateMaxMs()), static_cast<long long>(probe.lateMaxWaitingMs()),
        static_cast<long long>(kLateGoalMs), met ? "" : " MISSED");
    std::fflush(stdout);

    // Then as with a plain text: typing at the end of what is shown, Ctrl+A
    // and Ctrl+S; the saved file is read back.
    Step end("Ctrl+End");
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    spin(500);
    met = end.done() && met;
    const int typedAt = view->selectedRangeLocation();
    const QString typed = QString::fromLatin1(kTypedAtTheEnd);
    met = typeThenSelectAll(view) && met;
    Step saving("Ctrl+S");
    const qint64 sizeBefore = QFileInfo(path).size();
    QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
    while ((QFileInfo(path).size() == sizeBefore || editor->activityIndicator()->isAnimating())
        && saving.seconds() < kGiveUpMs / 1000.0)
        spin(20);
    const double wrote = saving.seconds();
    spin(500);
    met = saving.done(QStringLiteral("; file written in %1 s").arg(wrote, 0, 'f', 3)) && met;
    // Taken before the file is read back, which would count a second copy.
    const qint64 rssMax = processStatusKb("VmHWM:");
    std::printf("  memory       %lld KB resident at most, %lld KB before the open: %.2f times the file\n",
        static_cast<long long>(rssMax), static_cast<long long>(rssBefore),
        (rssMax - rssBefore) * 1024.0 / qMax<qint64>(1, sizeBefore));
    // The whole text, with the "a" typed at its start and the typing where it was typed.
    auto saved = std::make_shared<TextDocument>(QUrl::fromLocalFile(path));
    bool reread = false;
    Context::iCloudQueue().sync([&] { reread = saved->open(); });
    QString text = reread && saved->attributedText() ? saved->attributedText()->string() : QString();
    const bool typedThere = text.mid(typedAt, typed.size()) == typed && text.startsWith(QLatin1Char('a'));
    text.remove(typedAt, typed.size());
    text.remove(0, 1);
    const bool whole = typedThere && text == original;
    std::printf("  saved file   whole with the typing where it was typed: %s\n", whole ? "yes" : "NO");
    std::fflush(stdout);
    return whole && met;
}

// Shows a short text in the editor once: what a process pays at the first
// editor it shows (fonts found and loaded, styles, icons), the application
// has paid at its launch, before any file is opened.
void warmUp(const QString& path)
{
    writeFile(path, "A short text.\n");
    auto document = std::make_shared<TextDocument>(QUrl::fromLocalFile(path));
    if (!document->open())
        qFatal("cannot open %s", qPrintable(path));
    Context::current()->setDocument(document);
    EditorOnScreen screen;
    screen.make(document);
    screen.show();
    while (!screen.watch.painted)
        QCoreApplication::processEvents();
}

// A plain text as a reader goes through it; answers whether every goal was met.
bool measurePlain(const char* what, const QString& path)
{
    const QByteArray original = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    warmUp(QFileInfo(path).dir().filePath(QStringLiteral("warm-up.txt")));
    const qint64 rssBefore = processStatusKb("VmRSS:");
    std::printf("%s (%.1f MB)\n", what, original.size() / 1e6);
    bool met = true;
    // The application's window is there before a file is opened.
    EditorOnScreen screen;
    QElapsedTimer timer;
    timer.start();
    Step opening("open");
    // Read on the document queue, as the opener does, the main thread free;
    // as the opener, the editor is shown once the text's beginning is read
    // (or once the open ends, for a text read at once).
    auto document = std::make_shared<TextDocument>(QUrl::fromLocalFile(path));
    Context::current()->setDocument(document);
    const auto showEditor = [&] {
        if (!screen.editor) {
            screen.make(document);
            screen.show();
        }
    };
    std::atomic<double> beginningRead = 0;
    document->setFirstPartHandler([&] {
        beginningRead = timer.nsecsElapsed() / 1e9;
        platform::dispatchAsyncMain(showEditor);
    });
    std::atomic<int> opened = -1;
    std::atomic<double> read = 0;
    Context::iCloudQueue().async([&] {
        const bool ok = document->open();
        read = timer.nsecsElapsed() / 1e9;
        opened = ok ? 1 : 0;
    });
    while (opened < 0 && !screen.editor)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (opened == 0)
        qFatal("cannot open %s", qPrintable(path));
    showEditor();
    TextDocumentViewController* editor = screen.editor;
    while (!screen.watch.painted && timer.elapsed() < kGiveUpMs)
        QCoreApplication::processEvents();
    const double firstPage = timer.nsecsElapsed() / 1e9;
    while ((opened < 0 || editor->activityIndicator()->isAnimating()) && timer.elapsed() < kGiveUpMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double setUp = timer.nsecsElapsed() / 1e9;
    spin(500);
    met = opening.done(
              QStringLiteral("; beginning read %1 s, read %2 s, first page %3 s (goal %4), set up %5 s")
                  .arg(beginningRead.load(), 0, 'f', 3)
                  .arg(read.load(), 0, 'f', 3)
                  .arg(firstPage, 0, 'f', 3)
                  .arg(kFirstPageGoalS, 0, 'f', 1)
                  .arg(setUp, 0, 'f', 3))
        && met;
    met = firstPage <= kFirstPageGoalS && met;

    platform::TextView* view = editor->textView();
    view->setFocus();
    spin(200);
    Step end("Ctrl+End");
    screen.watch.painted = false;
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    const auto lastLineShown = [view] {
        return view->selectedRangeLocation() == view->length()
            && view->viewport()->rect().contains(view->cursorRect().center());
    };
    while (!(screen.watch.painted && lastLineShown()) && end.seconds() < kGiveUpMs / 1000.0) {
        view->viewport()->update();
        QCoreApplication::processEvents();
    }
    const double toEnd = end.seconds();
    spin(500);
    met = end.done(QStringLiteral("; last line shown in %1 s (goal %2)")
                       .arg(toEnd, 0, 'f', 3)
                       .arg(kFirstPageGoalS, 0, 'f', 1))
        && met;
    met = toEnd <= kFirstPageGoalS && met;

    const QByteArray typed(kTypedAtTheEnd);
    met = typeThenSelectAll(view) && met;

    Step saving("Ctrl+S");
    QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
    // The file is whole once it has the length; what it holds is read after
    // the step and after the memory is taken, so that the megabytes read
    // here are not taken for the editor's time or memory.
    const qint64 expectedSize = original.size() + typed.size();
    while (QFileInfo(path).size() != expectedSize && saving.seconds() < kGiveUpMs / 1000.0)
        spin(20);
    const double wrote = saving.seconds();
    spin(500);
    met = saving.done(QStringLiteral("; file written in %1 s").arg(wrote, 0, 'f', 3)) && met;
    const qint64 rssMax = processStatusKb("VmHWM:");
    const bool whole = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) && file.size() == expectedSize
            && file.read(original.size()) == original && file.readAll() == typed;
    }();
    std::printf("  saved file   whole with the typing at its end: %s\n", whole ? "yes" : "NO");
    met = whole && met;
    const double times = (rssMax - rssBefore) * 1024.0 / qMax<qsizetype>(1, original.size());
    std::printf("  memory       %lld KB resident at most, %lld KB before the open: %.2f times the file "
                "(goal 4)%s\n",
        static_cast<long long>(rssMax), static_cast<long long>(rssBefore), times,
        times <= 4 ? "" : " MISSED");
    met = times <= 4 && met;
    std::fflush(stdout);
    return met;
}

// The large texts: answers whether every goal was met.
bool measureLarge(const QString& which)
{
    QTemporaryDir folder;
    bool met = true;
    if (which == QLatin1String("text")) {
        QByteArray text;
        for (int line = 0; text.size() < 50 * 1024 * 1024; ++line)
            text += "Line " + QByteArray::number(line) + " of a long text, as a log or a book has it.\n";
        const QString path = folder.filePath(QStringLiteral("Long.txt"));
        writeFile(path, text);
        met = measurePlain("50 MB text", path);
    } else if (which == QLatin1String("log")) {
        QByteArray text;
        for (int line = 0; line < 200000; ++line)
            text += "2026-12-15 10:" + QByteArray::number(line % 60).rightJustified(2, '0') + " INFO w"
                + QByteArray::number(line % 16) + " served /r-" + QByteArray::number(line) + ".pdf to 10.0.0."
                + QByteArray::number(line % 250) + " in 12 ms\n";
        const QString path = folder.filePath(QStringLiteral("server.log.txt"));
        writeFile(path, text);
        met = measurePlain("200,000-line log", path);
    } else if (which == QLatin1String("line")) {
        const QString path = folder.filePath(QStringLiteral("Line.txt"));
        writeFile(path, QByteArray(12 * 1024 * 1024, 'x'));
        met = measurePlain("12 MB line", path);
    } else if (which == QLatin1String("paragraphs")) {
        const QString path = folder.filePath(QStringLiteral("Paragraphs.rtf"));
        writeFile(path, "{\\rtf1 " + QByteArray("\\par ").repeated(2000000) + "}");
        met = measure("2M \\par", path);
    } else if (which.startsWith(QLatin1String("rich"))) {
        // rich=N: N MB of formatted paragraphs (5 without N).
        const double megabytes
            = which.contains(QLatin1Char('=')) ? which.section(QLatin1Char('='), 1).toDouble() : 5;
        QByteArray rtf = richText(1000);
        rtf = richText(int(1000 * megabytes * 1e6 / rtf.size()));
        const QString path = folder.filePath(QStringLiteral("Rich.rtf"));
        writeFile(path, rtf);
        warmUp(folder.filePath(QStringLiteral("warm-up.txt")));
        met = measure(qPrintable(QStringLiteral("%1 MB RTF").arg(rtf.size() / 1e6, 0, 'f', 1)), path);
    } else {
        qFatal("no large text named %s", qPrintable(which));
    }
    platform::DispatchQueue::global().waitUntilIdle();
    return met;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::Animation::setEnabled(false);
    int wantedPages = 300;
    int runs = 3;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--large")) {
            const QStringList only
                = i + 1 < arguments.size() && !arguments[i + 1].startsWith(QLatin1String("--"))
                ? arguments[i + 1].split(QLatin1Char(','))
                : QStringList {QStringLiteral("text"), QStringLiteral("log"), QStringLiteral("line"),
                    QStringLiteral("paragraphs")};
            if (only.size() == 1)
                return measureLarge(only.first()) ? 0 : 1;
            // Each text in a process of its own, so that its memory is its own.
            bool met = true;
            for (const QString& which : only) {
                QProcess child;
                child.setProcessChannelMode(QProcess::ForwardedChannels);
                child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--large"), which});
                met = child.waitForFinished(-1) && child.exitStatus() == QProcess::NormalExit
                    && child.exitCode() == 0 && met;
            }
            std::printf("large texts: %s\n", met ? "every goal met" : "a goal MISSED");
            return met ? 0 : 1;
        }
    }
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--pages"))
            wantedPages = arguments[i + 1].toInt();
        else if (arguments[i] == QLatin1String("--runs"))
            runs = qMax(1, arguments[i + 1].toInt());
    }
    QTemporaryDir folder;
    const QString rtf = folder.filePath(QStringLiteral("Long.rtf"));

    // Enough paragraphs for the pages wanted (as we lay them out).
    int paragraphs = wantedPages * 4;
    int ourPages = 0;
    for (;;) {
        writeFile(rtf, richText(paragraphs));
        ourPages = printOurs(rtf, folder.filePath(QStringLiteral("probe.pdf")));
        if (ourPages >= wantedPages)
            break;
        paragraphs = paragraphs * wantedPages / qMax(1, ourPages) + 10;
    }
    std::printf(
        "RTF: %d paragraphs, %.1f MB, %d pages (ours)\n", paragraphs, QFile(rtf).size() / 1e6, ourPages);

    // Ours and the peer alternate, so that both meet the same load.
    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    const QString profile = folder.filePath(QStringLiteral("profile"));
    const QString out = folder.filePath(QStringLiteral("office"));
    if (!office.isEmpty()) {
        bench::printPeerVersion(office, {QStringLiteral("--version")});
        convertWithOffice(office, profile, rtf, out); // sets the profile up; not timed
    }
    QList<double> ours;
    QList<double> theirs;
    if (!office.isEmpty())
        std::printf(
            "peer: soffice --headless --norestore --convert-to pdf of the same RTF (its paper and margins "
            "set in the file), a profile of its own set up by an untimed conversion first; %d runs, "
            "taking turns (ours first in even runs); %s\n",
            runs, bench::cpusAndLoad().constData());
    for (int run = 0; run < runs; ++run) {
        const auto timeOffice = [&] {
            QElapsedTimer timer;
            timer.start();
            if (!convertWithOffice(office, profile, rtf, out))
                qFatal("LibreOffice failed");
            theirs.append(timer.nsecsElapsed() / 1e9);
        };
        const bool officeFirst = !office.isEmpty() && run % 2 == 1;
        if (officeFirst)
            timeOffice();
        QElapsedTimer timer;
        timer.start();
        printOurs(rtf, folder.filePath(QStringLiteral("ours.pdf")));
        ours.append(timer.nsecsElapsed() / 1e9);
        if (!office.isEmpty() && !officeFirst)
            timeOffice();
        if (!office.isEmpty())
            std::printf("run %d: ours %.3f s, LibreOffice %.3f s, ratio %.3f, load average %s\n", run + 1,
                ours.last(), theirs.last(), ours.last() / theirs.last(), qPrintable(loadAverage()));
    }
    const int printedPages = pdfPages(folder.filePath(QStringLiteral("ours.pdf")));
    std::printf("ours: print to PDF %s s (median and range of %d), %d pages in the PDF\n",
        bench::medianRange(bench::spread({ours.begin(), ours.end()}), 3).constData(), runs, printedPages);
    bool printMet = true;
    if (office.isEmpty()) {
        std::printf("LibreOffice: not installed, no ratio: goal of %.1f per page not checked\n", kPrintGoal);
    } else {
        const int theirPages = pdfPages(out + QStringLiteral("/Long.pdf"));
        std::printf("LibreOffice: convert to PDF %s s (median and range of %d), %d pages in the PDF\n",
            bench::medianRange(bench::spread({theirs.begin(), theirs.end()}), 3).constData(), runs,
            theirPages);
        std::vector<double> perPageRatios;
        for (int run = 0; run < runs; ++run)
            perPageRatios.push_back(
                (ours[run] / qMax(1, printedPages)) / (theirs[run] / qMax(1, theirPages)));
        const double perPage
            = (median(ours) / qMax(1, printedPages)) / (median(theirs) / qMax(1, theirPages));
        printMet = perPage <= kPrintGoal;
        std::printf(
            "ratio ours / LibreOffice: %.3f in time, %.3f per page (runs' ratios per page %s) (goal %.1f "
            "per page): %s\n",
            median(ours) / median(theirs), perPage,
            bench::medianRange(bench::spread(perPageRatios), 3).constData(), kPrintGoal,
            printMet ? "met" : "MISSED");
    }

    // About 5 MB of rich text, opened in the editor.
    const QString big = folder.filePath(QStringLiteral("Big.rtf"));
    int bigParagraphs = 1000;
    QByteArray bigText = richText(bigParagraphs);
    bigParagraphs = int(qint64(bigParagraphs) * 5'000'000 / bigText.size());
    bigText = richText(bigParagraphs);
    writeFile(big, bigText);
    QList<double> opens;
    for (int run = 0; run < runs; ++run)
        opens.append(openToFirstPaint(big));
    std::printf("open %.1f MB RTF to the first painted text: %s s (median and range of %d; no goal)\n",
        bigText.size() / 1e6, bench::medianRange(bench::spread({opens.begin(), opens.end()}), 3).constData(),
        runs);
    Context::setCurrent(nullptr);
    return printMet ? 0 : 1;
}
