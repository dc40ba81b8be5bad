/*
 * Names, finds and cleans up the hidden temporaries that sit beside a file while it is written,
 * replaced or renamed, and keeps replacements and renames of several files recoverable. pathBeside
 * builds each name from the target's shortened name, the writer's process id, a random part and a
 * kind, and namePattern reads those three back. When more than one item moves, replaceTogether and
 * renameTogether write a mark listing every from and to name before touching any file, and drop it
 * after the folder flush. Once the named writer no longer runs, removeStale and
 * settleReplacementOf read such marks to finish or undo the operation, give kept originals back
 * and delete the other leftovers.
 */
#include "HiddenTemporary.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include "DiskSync.h"
#include "FileManager.h"
#include "Log.h"
#include "Paths.h"
#include "ReplacingFile.h"

namespace platform::HiddenTemporary {

namespace {

// Room for the process id, the random part and the kind within the 255
// bytes of a name.
constexpr qsizetype kMaxStemBytes = 200;

// The own process always counts as running and a nonpositive id never does, so kill never gets 0
// or a negative id, which would address a process group. Signal 0 only probes: any answer but
// ESRCH, such as EPERM for another user's process, counts as running, so a temporary is left alone
// when in doubt.
bool processRuns(qint64 pid)
{
    if (pid <= 0 || pid == ::getpid())
        return pid == ::getpid();
    return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

// Captures the stem (1), the writer's process id (2) and the kind (3). The stem may hold dots and,
// with DotMatchesEverythingOption, line breaks; backtracking anchors the match on the final id,
// random part and kind. Built once and shared by every caller.
const QRegularExpression& namePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\.(.*)\\.([0-9]{1,10})-[0-9a-f]{8}\\.(part|new|tmp|original|rename|replace)$"),
        QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

// The target's name as its temporaries' names hold it: shortened to fit.
QString stemOf(const QString& target)
{
    // A name whose encoding exceeds 200 bytes loses characters from its end until it fits; the
    // high-surrogate check keeps a chop from splitting a surrogate pair and leaving half a
    // character behind.
    QString stem = Paths::lastComponent(target);
    while (
        Paths::encodeName(stem).size() > kMaxStemBytes || (!stem.isEmpty() && stem.back().isHighSurrogate()))
        stem.chop(1);
    return stem;
}

// Whether the two files hold the same bytes.
bool sameContents(const QString& first, const QString& second)
{
    // O_NOFOLLOW makes a symlink at either path fail the open, and a failed open leaves same
    // false.
    const int a = ::open(Paths::encodeName(first).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    const int b = ::open(Paths::encodeName(second).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // Equal sizes are checked first by seeking to the end; both offsets are rewound before
    // reading.
    bool same = a >= 0 && b >= 0 && ::lseek(a, 0, SEEK_END) == ::lseek(b, 0, SEEK_END);
    if (same) {
        ::lseek(a, 0, SEEK_SET);
        ::lseek(b, 0, SEEK_SET);
        QByteArray left(1 << 20, Qt::Uninitialized);
        QByteArray right(1 << 20, Qt::Uninitialized);
        // Each round reads up to 1 MiB from the first file, then reads the second until it has as
        // many bytes, since read may return fewer than asked. End of the first file with no
        // difference means the same bytes; a read error means not the same.
        for (;;) {
            const ssize_t got = ::read(a, left.data(), size_t(left.size()));
            if (got <= 0) {
                same = got == 0;
                break;
            }
            ssize_t have = 0;
            while (have < got) {
                const ssize_t more = ::read(b, right.data() + have, size_t(got - have));
                if (more <= 0)
                    break;
                have += more;
            }
            if (have != got || std::memcmp(left.constData(), right.constData(), size_t(got)) != 0) {
                same = false;
                break;
            }
        }
    }
    // Each descriptor is closed only if its open succeeded.
    if (a >= 0)
        ::close(a);
    if (b >= 0)
        ::close(b);
    return same;
}

// A kept original whose writer ended may be the only copy of what its file
// held (a Save As cut short after the file took the new contents): it is
// given back under the file's name when that is free, goes when the file
// holds the same bytes, and is otherwise given back beside the file under a
// name the user sees. False when it stays where it is.
bool settleOriginal(const QString& folder, const QString& name, const QString& stem)
{
    const QString copy = Paths::join(folder, name);
    const QString target = Paths::join(folder, stem);
    // moveItem never replaces, so a file that appears at the name meanwhile makes this fail and
    // the original stays where it is.
    if (!FileManager::fileExists(target)) {
        if (!FileManager::moveItem(copy, target))
            return false;
        qCInfo(lcFoundation) << "gave back the original an ended operation kept:" << stem;
        return true;
    }
    if (sameContents(copy, target))
        return FileManager::removeItem(copy);
    // A hidden file's original (a companion) stays hidden: only its
    // document's name is the user's to see.
    if (stem.startsWith(QLatin1Char('.')))
        return false;
    // lastIndexOf takes only the last suffix: "archive.tar.gz" gives "archive.tar (original).gz",
    // then "archive.tar (original 2).gz", and so on up to number 99.
    const qsizetype dot = stem.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? stem.left(dot) : stem;
    const QString extension = dot > 0 ? stem.mid(dot) : QString();
    for (int number = 1; number < 100; ++number) {
        const QString aside = Paths::join(folder,
            base
                + (number == 1 ? QStringLiteral(" (original)") : QStringLiteral(" (original %1)").arg(number))
                + extension);
        // A taken name makes moveItem fail without touching it, so the loop tries the next number.
        if (FileManager::moveItem(copy, aside)) {
            qCInfo(lcFoundation) << "gave back the original an ended operation kept beside its file:"
                                 << Paths::lastComponent(aside);
            return true;
        }
    }
    return false;
}

// A rename mark: the names, each pair from and to, NUL after each (a name
// may hold any other byte).
constexpr qsizetype kMaxMarkBytes = 64 << 10;

// For the pairs (a, b) and (c, d) the mark holds a, NUL, b, NUL, c, NUL, d, NUL. The first pair is
// the one settling reads to decide whether to go forward or back.
QByteArray markContents(const QList<std::pair<QString, QString>>& renames)
{
    QByteArray contents;
    for (const auto& [from, to] : renames)
        contents += Paths::encodeName(from) + '\0' + Paths::encodeName(to) + '\0';
    return contents;
}

// Reads at most kMaxMarkBytes. The trailing NUL leaves an empty last piece, which the pairing loop
// skips along with any odd leftover. One name that is not a safe child name rejects the whole
// mark, so nothing is moved from an unreadable, missing or unsafe mark.
QList<std::pair<QString, QString>> readMark(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> names = file.read(kMaxMarkBytes).split('\0');
    QList<std::pair<QString, QString>> renames;
    for (qsizetype i = 0; i + 1 < names.size(); i += 2) {
        const QString from = Paths::decodeName(names[i]);
        const QString to = Paths::decodeName(names[i + 1]);
        if (!Paths::isSafeChildName(from) || !Paths::isSafeChildName(to))
            return {};
        renames.append({from, to});
    }
    return renames;
}

// A rename cut short: the companions follow the document when it has its
// new name, and go back to their old names when it still has its old one.
void settleRenames(const QString& folder, const QString& markName)
{
    const QList<std::pair<QString, QString>> renames = readMark(Paths::join(folder, markName));
    if (!renames.isEmpty()) {
        // Done only when the first item's new name exists and its old one is gone; both present or
        // both absent means the companions are taken back.
        const bool done = FileManager::fileExists(Paths::join(folder, renames.first().second))
            && !FileManager::fileExists(Paths::join(folder, renames.first().first));
        for (qsizetype i = 1; i < renames.size(); ++i) {
            const QString from = Paths::join(folder, done ? renames[i].first : renames[i].second);
            const QString to = Paths::join(folder, done ? renames[i].second : renames[i].first);
            // A companion moves only when its source exists and its destination is free, so one
            // already moved, or a name taken since, is left alone.
            if (FileManager::fileExists(from) && !FileManager::fileExists(to))
                FileManager::moveItem(from, to);
        }
        qCInfo(lcFoundation) << (done ? "finished a rename an ended operation began:"
                                      : "took back a rename an ended operation began:")
                             << renames.first().first << renames.first().second;
    }
    // The mark goes even when it was empty or unreadable, so it is not read again.
    FileManager::removeItem(Paths::join(folder, markName));
}

// A replacement cut short: the others take their names when the first has
// its own (its temporary is gone), and are removed when it has not.
void settleReplacements(const QString& folder, const QString& markName)
{
    const QList<std::pair<QString, QString>> replacements = readMark(Paths::join(folder, markName));
    if (!replacements.isEmpty()) {
        // The first pair's temporary vanishes only when its rename ran, so its absence means the
        // main file already has its new contents.
        const bool done = !FileManager::fileExists(Paths::join(folder, replacements.first().first));
        // Done starts at the second pair and renames the rest into place; not done starts at the
        // first and deletes every temporary, the main one included.
        for (qsizetype i = done ? 1 : 0; i < replacements.size(); ++i) {
            // Only what a replacement writes, whatever else a mark may name.
            if (!parse(replacements[i].first))
                continue;
            const QByteArray from = Paths::encodeName(Paths::join(folder, replacements[i].first));
            // std::rename replaces whatever is at the destination, as a replacement needs; a
            // failed rename or unlink is not retried.
            if (done)
                std::rename(from.constData(),
                    Paths::encodeName(Paths::join(folder, replacements[i].second)).constData());
            else
                ::unlink(from.constData());
        }
        // The folder is flushed before the mark is removed.
        DiskSync::syncFolder(folder);
        qCInfo(lcFoundation) << (done ? "finished a replacement an ended operation began:"
                                      : "took back a replacement an ended operation began:")
                             << replacements.first().second;
    }
    FileManager::removeItem(Paths::join(folder, markName));
}

// open, write and commit must all succeed; otherwise *reason gets ReplacingFile's error text and
// the caller fails before renaming anything.
bool writeMark(const QString& mark, const QList<std::pair<QString, QString>>& names, QString* reason)
{
    const QByteArray contents = markContents(names);
    ReplacingFile file(mark);
    if (file.open() && file.write(contents.constData(), size_t(contents.size())) && file.commit())
        return true;
    *reason = file.errorString();
    return false;
}

} // namespace

// Renames each temporary (from) over its file (to) in list order, the first being the main file; a
// single pair needs no mark. *renamed counts the renames done, so a caller can tell nothing
// changed (0) from a partial replacement.
bool replaceTogether(
    const QString& folder, const QList<std::pair<QString, QString>>& replacements, int* renamed, Error* error)
{
    *renamed = 0;
    if (replacements.isEmpty())
        return true;
    const QString target = Paths::join(folder, replacements.first().second);
    // The mark carries this process's id, and processRuns counts the own process as running, so a
    // mark left behind is settled only by a later process after this one ends.
    const QString mark = pathBeside(target, QStringLiteral("replace"));
    QString reason;
    if (replacements.size() > 1 && !writeMark(mark, replacements, &reason))
        return fail(error, FileManager::WriteFailed,
            QStringLiteral("“%1” couldn’t be saved: %2")
                .arg(Paths::displayName(replacements.first().second), reason));
    for (const auto& [from, to] : replacements) {
        // Unlike FileManager::moveItem, std::rename replaces an existing destination, which is
        // what a replacement needs.
        if (std::rename(Paths::encodeName(Paths::join(folder, from)).constData(),
                Paths::encodeName(Paths::join(folder, to)).constData())
            != 0) {
            const QString why = QString::fromLocal8Bit(std::strerror(errno));
            // Nothing renamed yet: the mark is dropped and every file keeps its old contents.
            if (*renamed == 0) {
                FileManager::removeItem(mark);
                return fail(error, FileManager::WriteFailed,
                    QStringLiteral("“%1” couldn’t be saved: %2").arg(Paths::displayName(to), why));
            }
            // The first has its new contents: the rest follows it when the
            // folder is next shown, from the mark.
            return fail(error, FileManager::WriteFailed,
                QStringLiteral(
                    "“%1” was saved, but “%2” that goes with it could not be put in place (%3); it is "
                    "kept and put in place when the folder is next shown after a restart.")
                    .arg(Paths::displayName(replacements.first().second), Paths::displayName(to), why));
        }
        ++*renamed;
    }
    // The mark is removed after the flush is attempted, even if it failed, since all renames have
    // happened by then.
    const bool synced = DiskSync::syncFolder(folder, &reason);
    if (replacements.size() > 1)
        FileManager::removeItem(mark);
    if (!synced)
        return fail(error, FileManager::NotSynced,
            QStringLiteral(
                "the file has its new contents, but its folder could not be written to the disk: %1")
                .arg(reason));
    return true;
}

// Settles each replacement mark beside the target whose writer no longer runs. stemOf yields the
// same shortened stem pathBeside put into the mark's name, so long names still match; the suffix
// test skips most entries before the pattern runs.
void settleReplacementOf(const QString& target)
{
    const QString folder = Paths::deletingLastComponent(target);
    const QString stem = stemOf(target);
    for (const QString& name : FileManager::contentsOfDirectory(folder)) {
        if (!name.endsWith(QLatin1String(".replace")))
            continue;
        const QRegularExpressionMatch match = namePattern().match(name);
        if (match.hasMatch() && match.capturedView(1) == stem
            && !processRuns(match.capturedView(2).toLongLong()))
            settleReplacements(folder, name);
    }
}

// Moves each item with FileManager::moveItem, which never replaces, the first pair being the
// document. On the first failure *error keeps that move's error and the items already moved go
// back, last first; rollback moves pass no error, so they cannot overwrite it.
bool renameTogether(const QString& folder, const QList<std::pair<QString, QString>>& renames, Error* error)
{
    if (renames.isEmpty())
        return true;
    const QString mark = pathBeside(Paths::join(folder, renames.first().second), QStringLiteral("rename"));
    QString reason;
    if (renames.size() > 1 && !writeMark(mark, renames, &reason))
        return fail(error, FileManager::WriteFailed,
            QStringLiteral("“%1” couldn’t be renamed: %2")
                .arg(Paths::displayName(renames.first().first), reason));
    qsizetype done = 0;
    for (; done < renames.size(); ++done) {
        const auto& [from, to] = renames[done];
        if (!FileManager::moveItem(Paths::join(folder, from), Paths::join(folder, to), error))
            break;
    }
    if (done < renames.size()) {
        // Back to where they were, the last one first.
        while (done-- > 0)
            FileManager::moveItem(
                Paths::join(folder, renames[done].second), Paths::join(folder, renames[done].first));
    }
    // Flushed on success and failure alike, since a rollback also changed the folder.
    const bool synced = DiskSync::syncFolder(folder, &reason);
    if (renames.size() > 1)
        FileManager::removeItem(mark);
    if (done < renames.size())
        return false;
    if (!synced)
        return fail(error, FileManager::NotSynced,
            QStringLiteral("“%1” was renamed, but its folder could not be written to the disk: %2")
                .arg(Paths::displayName(renames.first().first), reason));
    return true;
}

// For "/docs/Notes.txt" in process 4312 with random 0x1a2b and kind "part" this gives
// "/docs/.Notes.txt.4312-00001a2b.part": width 8, base 16 and '0' fill yield the eight hex digits
// namePattern requires. Only kinds namePattern lists are later recognised by parse and
// removeStale.
QString pathBeside(const QString& target, const QString& kind)
{
    const QString stem = stemOf(target);
    // Joined, not formatted: the name may hold "%1".
    const QString name = QLatin1Char('.') + stem + QLatin1Char('.') + QString::number(::getpid())
        + QLatin1Char('-')
        + QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))
        + QLatin1Char('.') + kind;
    return Paths::join(Paths::deletingLastComponent(target), name);
}

// True for any name in the hidden-temporary form, whatever its stem; writer, when given, receives
// the process id taken from the name.
bool parse(QStringView name, qint64* writer)
{
    const QRegularExpressionMatch match = namePattern().match(name.toString());
    if (!match.hasMatch())
        return false;
    if (writer)
        *writer = match.capturedView(2).toLongLong();
    return true;
}

// Settles or deletes every hidden temporary in the folder whose writer no longer runs, and returns
// how many it dealt with: marks settled, originals given back or removed, other temporaries
// deleted. The listing is taken once, before anything changes.
int removeStale(const QString& folder)
{
    int removed = 0;
    QStringList stale;
    for (const QString& name : FileManager::contentsOfDirectory(folder)) {
        const QRegularExpressionMatch match = namePattern().match(name);
        if (match.hasMatch() && !processRuns(match.capturedView(2).toLongLong()))
            stale.append(name);
    }
    // The marks first: the temporaries a replacement's mark names are what
    // it settles forward with.
    for (const QString& name : std::as_const(stale)) {
        const QRegularExpressionMatch match = namePattern().match(name);
        if (match.capturedView(3) == QLatin1String("rename"))
            settleRenames(folder, name);
        else if (match.capturedView(3) == QLatin1String("replace"))
            settleReplacements(folder, name);
        else
            continue;
        ++removed;
    }
    for (const QString& name : std::as_const(stale)) {
        const QRegularExpressionMatch match = namePattern().match(name);
        const QStringView kind = match.capturedView(3);
        // A name already gone was a temporary a mark renamed or deleted, and is not counted again.
        if (kind == QLatin1String("rename") || kind == QLatin1String("replace")
            || !FileManager::fileExists(Paths::join(folder, name)))
            continue;
        if (match.capturedView(3) == QLatin1String("original")) {
            // captured(1) is the stem as the name stores it, possibly shortened; an original that
            // stays is not counted.
            if (settleOriginal(folder, name, match.captured(1)))
                ++removed;
            continue;
        }
        if (FileManager::removeItem(Paths::join(folder, name))) {
            qCInfo(lcFoundation) << "removed a temporary file left by an ended operation:" << name;
            ++removed;
        }
    }
    return removed;
}

} // namespace platform::HiddenTemporary
