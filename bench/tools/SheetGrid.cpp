// Opens a CSV file in the grid editor offscreen as the application does, acts
// on it as a user would, and writes what the grid shows.
//
//   sheet_grid FILE.csv [--size WxH] [--do "CMD;..."] [--png OUT.png]
//              [--pdf OUT.pdf] [--frames] [--save]
//
// Commands: click REF, shift-click REF, drag REF REF, type TEXT, return,
// scroll REF, press NAME, foreground N, background N, wizard NAME. REF is a
// cell ("B2"), a column ("C") or a row ("7"). --png writes the grid's visible
// part (pixel (0,0) is the top left visible sheet point); --pdf prints the
// sheet; --frames scrolls to the sheet's last row in wheel steps, then in
// page steps, then jumps to it and back, and prints each way's frame times
// (p50, p99, max: in wall time, in our time — the GUI thread's own work, its
// sleeping and its waiting for a processor behind our own threads — and in
// its own work alone), the frames over 16.7 ms counted each way, the time
// waited behind our threads and behind other programs, the longest frame of
// ours (with its time in the kernel and its page faults) and the top row
// it scrolled to, the time asleep on locks or on our threads' work, the
// frame that first grew the sheet and the memory the scrolling added;
// --save is the File menu's Save; a save that fails prints "alert <title>"
// (the message on standard error) and exits with 1. Usage errors exit with 2.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>
#include <sys/resource.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPrinter>
#include <QRegularExpression>
#include <QTest>

#include "ScreenTool.h"
#include "ToolOutput.h"
#include "core/Context.h"
#include "foundation/DispatchQueue.h"
#include "sheet_screen/FormulaViewController.h"
#include "sheet_screen/SpreadsheetRenderer.h"
#include "sheet_screen/SpreadsheetViewController.h"
#include "spreadsheet/ColumnDefinition.h"
#include "spreadsheet/Formula.h"
#include "spreadsheet/GridConstants.h"
#include "spreadsheet/Spreadsheet.h"
#include "ui/ActionSheet.h"
#include "ui/AlertView.h"
#include "ui/Animation.h"
#include "ui/BarButtonItem.h"
#include "ui/NavigationController.h"
#include "ui/PrintInteractionController.h"
#include "ui/ScrollView.h"
#include "ui/Toolbar.h"
#include "ui/Window.h"

namespace {

constexpr int kUsage = kUsageExit;

int usage(const char* message)
{
    return usageError("sheet_grid", message,
        "sheet_grid FILE.csv [--size WxH] [--do \"CMD;...\"] [--png OUT.png] [--pdf OUT.pdf] [--frames] "
        "[--save]");
}

class Session
{
public:
    Session(SpreadsheetViewController* editor, platform::NavigationController* navigation)
        : m_editor(editor)
        , m_navigation(navigation)
    {
    }
    int run(const QString& command);

private:
    // The scroll view and its point under which REF's centre lies.
    bool locate(const QString& ref, platform::ScrollView** area, QPoint* point) const;
    bool mouse(const QString& ref, Qt::KeyboardModifiers modifiers);
    bool drag(const QString& from, const QString& to);

    SpreadsheetViewController* m_editor;
    platform::NavigationController* m_navigation;
};

bool Session::locate(const QString& ref, platform::ScrollView** area, QPoint* point) const
{
    auto sheet = m_editor->sheet();
    static const QRegularExpression cellRef(QStringLiteral("^([A-Za-z]+)([0-9]+)$"));
    static const QRegularExpression columnRef(QStringLiteral("^[A-Za-z]+$"));
    static const QRegularExpression rowRef(QStringLiteral("^[0-9]+$"));
    auto columnCentre = [&](int column) {
        const ColumnDefinition definition = sheet->columnDefinition(column);
        return definition.absoluteX() + definition.width() / 2;
    };
    const QPointF offset = m_editor->spreadsheetScrollView()->contentOffset();
    if (cellRef.match(ref).hasMatch()) {
        const Pair pair = Pair::pairFromReference(ref.toUpper());
        if (pair.x() < 0 || pair.x() >= sheet->columnDefinitionCount() || pair.y() < 0)
            return false;
        *area = m_editor->spreadsheetScrollView();
        *point = QPoint(int(columnCentre(pair.x()) - offset.x()),
            int(pair.y() * grid::defaultRowHeight + grid::defaultRowHeight / 2 - offset.y()));
        return true;
    }
    if (columnRef.match(ref).hasMatch()) {
        const Pair pair = Pair::pairFromReference(ref.toUpper() + u'1');
        if (pair.x() < 0 || pair.x() >= sheet->columnDefinitionCount())
            return false;
        *area = m_editor->columnsScrollView();
        *point = QPoint(int(columnCentre(pair.x()) - offset.x()), grid::columnHeadingHeight / 2);
        return true;
    }
    if (rowRef.match(ref).hasMatch() && ref.toInt() >= 1) {
        *area = m_editor->rowsScrollView();
        *point = QPoint(grid::rowHeadingWidth / 2,
            int((ref.toInt() - 1) * grid::defaultRowHeight + grid::defaultRowHeight / 2 - offset.y()));
        return true;
    }
    return false;
}

bool Session::mouse(const QString& ref, Qt::KeyboardModifiers modifiers)
{
    platform::ScrollView* area = nullptr;
    QPoint point;
    if (!locate(ref, &area, &point))
        return false;
    QWidget* target = area->viewport()->childAt(point);
    if (!target)
        return false;
    QTest::mouseClick(target, Qt::LeftButton, modifiers, target->mapFrom(area->viewport(), point));
    return true;
}

bool Session::drag(const QString& from, const QString& to)
{
    platform::ScrollView* area = nullptr;
    platform::ScrollView* toArea = nullptr;
    QPoint start;
    QPoint end;
    if (!locate(from, &area, &start) || !locate(to, &toArea, &end) || area != toArea)
        return false;
    QWidget* target = area->viewport()->childAt(start);
    if (!target)
        return false;
    const QPointF local = target->mapFrom(area->viewport(), start);
    const QPointF localEnd = target->mapFrom(area->viewport(), end);
    QMouseEvent press(QEvent::MouseButtonPress, local, target->mapToGlobal(local), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QMouseEvent move(QEvent::MouseMove, localEnd, target->mapToGlobal(localEnd), Qt::NoButton, Qt::LeftButton,
        Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, localEnd, target->mapToGlobal(localEnd), Qt::LeftButton,
        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
    return true;
}

int Session::run(const QString& command)
{
    const QString verb = command.section(u' ', 0, 0);
    const QString rest = command.section(u' ', 1);
    const QStringList words = rest.split(u' ', Qt::SkipEmptyParts);
    bool ok = true;
    if (verb == QLatin1String("click")) {
        ok = mouse(rest, Qt::NoModifier);
    } else if (verb == QLatin1String("shift-click")) {
        ok = mouse(rest, Qt::ShiftModifier);
    } else if (verb == QLatin1String("drag") && words.size() == 2) {
        ok = drag(words[0], words[1]);
    } else if (verb == QLatin1String("type")) {
        QLineEdit* field = m_editor->editTextField();
        field->setFocus();
        QTest::keyClicks(field, rest);
    } else if (verb == QLatin1String("return")) {
        m_editor->textFieldShouldReturn();
    } else if (verb == QLatin1String("scroll")) {
        const Pair pair = Pair::pairFromReference(rest.toUpper());
        auto sheet = m_editor->sheet();
        if (pair.x() < 0 || pair.x() >= sheet->columnDefinitionCount() || pair.y() < 0)
            return kUsage;
        platform::ScrollView* grid = m_editor->spreadsheetScrollView();
        // Page by page, as a user scrolls, so the sheet grows ahead.
        const double targetY = double(pair.y()) * grid::defaultRowHeight;
        const double step = grid->viewport()->height();
        for (double y = grid->contentOffset().y(); y < targetY; y = std::min(y + step, targetY)) {
            grid->setContentOffset(QPointF(sheet->columnDefinition(pair.x()).absoluteX(), y));
            m_editor->synthesizeViews(false);
        }
        grid->setContentOffset(QPointF(sheet->columnDefinition(pair.x()).absoluteX(), targetY));
        m_editor->synthesizeViews(false);
    } else if (verb == QLatin1String("press")) {
        platform::BarButtonItem* item = m_editor->toolBar()->findChild<platform::BarButtonItem*>(rest);
        if (!item)
            return kUsage;
        item->trigger();
    } else if (verb == QLatin1String("foreground") || verb == QLatin1String("background")) {
        const int code = rest.toInt(&ok);
        if (!ok || code < 0 || code > 7)
            return kUsage;
        if (verb == QLatin1String("foreground"))
            m_editor->foregroundChanged(code);
        else
            m_editor->backgroundChanged(code);
    } else if (verb == QLatin1String("wizard")) {
        const int index = Formula::formulaNames().indexOf(rest.toUpper());
        if (index < 0)
            return kUsage;
        m_editor->fxClicked();
        settle();
        auto* wizard = qobject_cast<FormulaViewController*>(m_navigation->topViewController());
        if (!wizard)
            return kUsage;
        wizard->didSelectRow(index);
        wizard->useClicked();
        QTest::qWait(150);
    } else {
        return kUsage;
    }
    settle();
    return ok ? 0 : kUsage;
}

// The process's resident memory now and at its peak, in MiB.
std::pair<double, double> residentMemory()
{
    QFile status(QStringLiteral("/proc/self/status"));
    double now = 0;
    double peak = 0;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            const QList<QByteArray> words = line.simplified().split(' ');
            if (words.size() >= 2 && words[0] == "VmRSS:")
                now = words[1].toDouble() / 1024;
            else if (words.size() >= 2 && words[0] == "VmHWM:")
                peak = words[1].toDouble() / 1024;
        }
    }
    return {now, peak};
}

// The time the calling thread (or the whole process) has run, in milliseconds.
double cpuMilliseconds(clockid_t clock)
{
    timespec now {};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The time the calling thread has spent runnable but waiting for a
// processor, in milliseconds (0 where the kernel does not count it).
double runQueueMilliseconds()
{
    FILE* schedstat = std::fopen("/proc/thread-self/schedstat", "r");
    if (!schedstat)
        return 0;
    unsigned long long ran = 0;
    unsigned long long waited = 0;
    const int read = std::fscanf(schedstat, "%llu %llu", &ran, &waited);
    std::fclose(schedstat);
    return read == 2 ? double(waited) / 1e6 : 0;
}

// Where a frame's wall time went. The GUI thread either runs (its own
// work), waits for a processor, or sleeps (on a lock, or on a thread it
// handed work to). Sleeping is ours. Of the waiting, as much as the
// process's other threads ran meanwhile is counted as behind our own
// threads (an upper bound: they may have run on another core); the rest is
// other programs' load.
struct FrameTime
{
    double wall = 0;
    double own = 0; // the GUI thread's processor time
    double ours = 0; // own work, sleeping and waiting behind our threads
    double behindOurs = 0; // waiting for a processor our threads held
    double behindOthers = 0; // waiting for a processor other programs held
    double slept = 0; // on a lock, or on work handed to our threads
    double kernel = 0; // of the own work, in the kernel (page faults among it)
    long pageFaults = 0;
};

class FrameClock
{
public:
    void start()
    {
        m_waited = runQueueMilliseconds();
        m_process = cpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID);
        m_own = cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID);
        getrusage(RUSAGE_THREAD, &m_usage);
        m_start = std::chrono::steady_clock::now();
    }
    FrameTime stop() const
    {
        FrameTime time;
        time.wall
            = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start).count();
        time.own = cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID) - m_own;
        const double others = std::max(0.0, cpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID) - m_process - time.own);
        const double waited
            = std::clamp(runQueueMilliseconds() - m_waited, 0.0, std::max(0.0, time.wall - time.own));
        const double slept = std::max(0.0, time.wall - time.own - waited);
        time.slept = slept;
        rusage usage {};
        getrusage(RUSAGE_THREAD, &usage);
        auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
        time.kernel = ms(usage.ru_stime) - ms(m_usage.ru_stime);
        time.pageFaults = (usage.ru_minflt + usage.ru_majflt) - (m_usage.ru_minflt + m_usage.ru_majflt);
        time.behindOurs = std::min(waited, others);
        time.behindOthers = waited - time.behindOurs;
        time.ours = std::min(time.wall, time.own + slept + time.behindOurs);
        return time;
    }

private:
    std::chrono::steady_clock::time_point m_start;
    double m_waited = 0;
    double m_process = 0;
    double m_own = 0;
    rusage m_usage {};
};

// Frame times, each from moving the offset to the painted grid: wheel steps
// (three rows) from the top to the sheet's last row, page steps the same way,
// then jumps to that row and back. The sheet grows as it is scrolled, so its
// end as opened is the goal.
int frames(SpreadsheetViewController* editor)
{
    platform::ScrollView* grid = editor->spreadsheetScrollView();
    const double lastRowTop = std::max(0.0,
        double(editor->sheet()->contentBox().y() + 1) * grid::defaultRowHeight - grid->viewport()->height());
    const double page = grid->viewport()->height();
    constexpr double wheelStep = 90;
    // Each way's frames, and all of them, kept in memory taken before the
    // scrolling: the memory it adds is the grid's alone.
    QList<FrameTime> wheel;
    QList<FrameTime> pages;
    QList<FrameTime> jumps;
    QList<FrameTime> all;
    const auto steps = [&](double step) { return qsizetype(std::ceil(lastRowTop / step)) + 2; };
    for (auto [times, count] : {std::pair {&wheel, steps(wheelStep)}, std::pair {&pages, steps(page)},
             std::pair {&jumps, qsizetype(20)}, std::pair {&all, steps(wheelStep) + steps(page) + 20}}) {
        times->resize(count); // touched now, kept by clear()
        times->clear();
    }
    const auto [before, peakBefore] = residentMemory();
    constexpr double budget = 1000.0 / 60;
    int overWall = 0; // over the budget in wall time
    int overOurs = 0; // over it in our own time (see FrameTime)
    int overOwn = 0; // over it in the GUI thread's processor time alone
    // The frame that took us longest, and the row it scrolled to.
    FrameTime mostOurs;
    double mostOursY = 0;
    double behindOursTotal = 0;
    double behindOthersTotal = 0;
    double behindOthersMost = 0;
    double sleptTotal = 0;
    double sleptMost = 0;
    // The frame that first grew the sheet past the rows it was opened with.
    const int rowsOpened = editor->sheet()->rowCount();
    std::optional<FrameTime> firstGrowth;
    double firstGrowthY = 0;
    FrameClock clock;
    auto frame = [&](QList<FrameTime>& times, double y) {
        clock.start();
        grid->setContentOffset(QPointF(0, y));
        editor->synthesizeViews(false);
        // The frame as the event loop would paint it: what the step left
        // to paint in the grid and its strips.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        const FrameTime time = clock.stop();
        times.append(time);
        all.append(time);
        overWall += time.wall > budget ? 1 : 0;
        overOurs += time.ours > budget ? 1 : 0;
        overOwn += time.own > budget ? 1 : 0;
        behindOursTotal += time.behindOurs;
        behindOthersTotal += time.behindOthers;
        behindOthersMost = std::max(behindOthersMost, time.behindOthers);
        sleptTotal += time.slept;
        sleptMost = std::max(sleptMost, time.slept);
        if (!firstGrowth && editor->sheet()->rowCount() > rowsOpened) {
            firstGrowth = time;
            firstGrowthY = y;
        }
        if (time.ours > mostOurs.ours) {
            mostOurs = time;
            mostOursY = y;
        }
    };
    auto report = [](const char* name, const QList<FrameTime>& times) {
        if (times.isEmpty())
            return;
        auto sorted = [&](double FrameTime::*part) {
            QList<double> values;
            for (const FrameTime& time : times)
                values.append(time.*part);
            std::sort(values.begin(), values.end());
            return values;
        };
        auto at = [](const QList<double>& values, double q) {
            return values[std::min(qsizetype(q * values.size()), values.size() - 1)];
        };
        const QList<double> wall = sorted(&FrameTime::wall);
        const QList<double> own = sorted(&FrameTime::own);
        const QList<double> ours = sorted(&FrameTime::ours);
        std::printf(
            "%s frames %lld p50 %.3f ms p99 %.3f ms max %.3f ms (ours p50 %.3f ms p99 %.3f ms max %.3f ms; "
            "own work p50 %.3f ms p99 %.3f ms max %.3f ms)\n",
            name, static_cast<long long>(times.size()), at(wall, 0.5), at(wall, 0.99), wall.last(),
            at(ours, 0.5), at(ours, 0.99), ours.last(), at(own, 0.5), at(own, 0.99), own.last());
    };
    for (double y = wheelStep; y < lastRowTop + wheelStep; y += wheelStep)
        frame(wheel, std::min(y, lastRowTop));
    frame(wheel, 0);
    for (double y = page; y < lastRowTop + page; y += page)
        frame(pages, std::min(y, lastRowTop));
    for (int i = 0; i < 10; ++i) {
        frame(jumps, lastRowTop);
        frame(jumps, 0);
    }
    report("wheel", wheel);
    report("page", pages);
    report("jump", jumps);
    report("all", all);
    const auto [after, peak] = residentMemory();
    auto row = [](double y) { return int(y / grid::defaultRowHeight) + 1; };
    if (firstGrowth)
        std::printf("first growth past the sheet's %d rows: frame %.3f ms (ours %.3f ms, own work %.3f ms), "
                    "scrolled to row %d\n",
            rowsOpened, firstGrowth->wall, firstGrowth->ours, firstGrowth->own, row(firstGrowthY));
    std::printf(
        "over 16.7 ms %d (ours over 16.7 ms %d, own work over 16.7 ms %d; the rest waited behind other "
        "programs)\n"
        "longest of ours %.3f ms (own work %.3f ms of which %.3f ms in the kernel and %ld page faults, "
        "behind our threads %.3f ms, asleep %.3f ms; frame %.3f ms), scrolled to row %d\n"
        "asleep (on locks or our threads' work) %.1f ms in all, %.3f ms at most in a frame\n"
        "waiting for a processor: behind our threads %.1f ms in all, behind other programs %.1f ms in "
        "all, %.3f ms at most in a frame\n"
        "memory before %.1f MiB after %.1f MiB peak %.1f MiB scroll growth %.1f MiB\n",
        overWall, overOurs, overOwn, mostOurs.ours, mostOurs.own, mostOurs.kernel, mostOurs.pageFaults,
        mostOurs.behindOurs, mostOurs.slept, mostOurs.wall, row(mostOursY), sleptTotal, sleptMost,
        behindOursTotal, behindOthersTotal, behindOthersMost, before, after, peak,
        std::max({after - before, peak - peakBefore, 0.0}));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList arguments = screenToolArguments(argc, argv);
    if (arguments.isEmpty())
        return usage("no file given");
    const QFileInfo file(arguments.takeFirst());
    if (!file.exists())
        return usage("the file does not exist");
    QSize size(800, 600);
    QStringList commands;
    QString png;
    QString pdf;
    bool wantFrames = false;
    bool save = false;
    while (!arguments.isEmpty()) {
        const QString option = arguments.takeFirst();
        auto value = [&]() { return arguments.isEmpty() ? QString() : arguments.takeFirst(); };
        if (option == QLatin1String("--size")) {
            const QStringList parts = value().split(u'x');
            if (parts.size() != 2 || parts[0].toInt() < 100 || parts[1].toInt() < 100)
                return usage("--size takes WxH");
            size = QSize(parts[0].toInt(), parts[1].toInt());
        } else if (option == QLatin1String("--do")) {
            commands = value().split(u';', Qt::SkipEmptyParts);
        } else if (option == QLatin1String("--png")) {
            png = value();
        } else if (option == QLatin1String("--pdf")) {
            pdf = value();
        } else if (option == QLatin1String("--frames")) {
            wantFrames = true;
        } else if (option == QLatin1String("--save")) {
            save = true;
        } else {
            return usage("unknown option");
        }
    }
    qputenv("FOLIVANT_DOCUMENTS_DIR", file.absolutePath().toLocal8Bit());
    QApplication app(argc, argv);
    platform::Animation::setEnabled(false);

    auto sheet = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(file.absoluteFilePath()));
    Context::current()->setDocument(sheet);
    bool opened = false;
    Context::iCloudQueue().sync([&] { opened = sheet->open(); });
    if (!opened) {
        std::fprintf(stderr, "sheet_grid: %s cannot be opened\n", qPrintable(file.filePath()));
        return 1;
    }
    auto* root = new platform::ViewController;
    auto* navigation = new platform::NavigationController(root);
    platform::Window window;
    window.setRootViewController(navigation);
    window.makeKeyAndVisible();
    // The window takes its size first, as an application's window has it
    // when a sheet is opened: the grid is laid out and built once.
    window.resize(size + (window.size() - root->view()->size()));
    auto* editor = new SpreadsheetViewController(sheet);
    navigation->pushViewController(editor, false);
    settle();
    // The grid's root view takes the size asked for.
    if (editor->view()->size() != size) {
        window.resize(size + (window.size() - editor->view()->size()));
        settle();
    }

    Session session(editor, navigation);
    for (const QString& command : std::as_const(commands)) {
        if (session.run(command.trimmed()) != 0) {
            std::fprintf(stderr, "sheet_grid: cannot run \"%s\"\n", qPrintable(command));
            return kUsage;
        }
    }
    if (!png.isEmpty() && !editor->spreadsheetScrollView()->viewport()->grab().save(png)) {
        std::fprintf(stderr, "sheet_grid: cannot write %s\n", qPrintable(png));
        return 1;
    }
    if (!pdf.isEmpty()) {
        platform::PrintInteractionController controller;
        controller.setPrintPageRenderer(std::make_shared<SpreadsheetRenderer>(sheet));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setDocName(sheet->localizedName());
        if (!controller.printOn(printer)) {
            std::fprintf(stderr, "sheet_grid: cannot print %s\n", qPrintable(pdf));
            return 1;
        }
    }
    if (wantFrames)
        frames(editor);
    if (save) {
        editor->backButton()->trigger();
        const QList<platform::ActionSheet*> sheets = platform::ActionSheet::visibleSheets();
        if (sheets.isEmpty() || !sheets.last()->pressButton(QStringLiteral("Save")))
            return 1;
        settle();
        // A save that failed says so in an alert.
        const QList<platform::AlertView*> alerts = platform::AlertView::visibleAlerts();
        if (!alerts.isEmpty()) {
            std::printf("alert %s\n", qPrintable(alerts.first()->title()));
            std::fprintf(stderr, "sheet_grid: %s\n", qPrintable(alerts.first()->message()));
            return 1;
        }
    }
    return 0;
}
