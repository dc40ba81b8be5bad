#include "HiddenTemporary.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <QRegularExpression>

#include "FileManager.h"
#include "Log.h"
#include "Paths.h"

namespace platform::HiddenTemporary {

namespace {

// Room for the process id, the random part and the kind within the 255
// bytes of a name.
constexpr qsizetype kMaxStemBytes = 200;

bool processRuns(qint64 pid)
{
    if (pid <= 0 || pid == ::getpid())
        return pid == ::getpid();
    return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

const QRegularExpression& namePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\.(.*)\\.([0-9]{1,10})-[0-9a-f]{8}\\.(part|new|tmp|original)$"),
        QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

// Whether the two files hold the same bytes.
bool sameContents(const QString& first, const QString& second)
{
    const int a = ::open(Paths::encodeName(first).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    const int b = ::open(Paths::encodeName(second).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    bool same = a >= 0 && b >= 0 && ::lseek(a, 0, SEEK_END) == ::lseek(b, 0, SEEK_END);
    if (same) {
        ::lseek(a, 0, SEEK_SET);
        ::lseek(b, 0, SEEK_SET);
        QByteArray left(1 << 20, Qt::Uninitialized);
        QByteArray right(1 << 20, Qt::Uninitialized);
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
    const qsizetype dot = stem.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? stem.left(dot) : stem;
    const QString extension = dot > 0 ? stem.mid(dot) : QString();
    for (int number = 1; number < 100; ++number) {
        const QString aside = Paths::join(folder,
            base
                + (number == 1 ? QStringLiteral(" (original)") : QStringLiteral(" (original %1)").arg(number))
                + extension);
        if (FileManager::moveItem(copy, aside)) {
            qCInfo(lcFoundation) << "gave back the original an ended operation kept beside its file:"
                                 << Paths::lastComponent(aside);
            return true;
        }
    }
    return false;
}

} // namespace

QString pathBeside(const QString& target, const QString& kind)
{
    QString stem = Paths::lastComponent(target);
    while (
        Paths::encodeName(stem).size() > kMaxStemBytes || (!stem.isEmpty() && stem.back().isHighSurrogate()))
        stem.chop(1);
    // Joined, not formatted: the name may hold "%1".
    const QString name = QLatin1Char('.') + stem + QLatin1Char('.') + QString::number(::getpid())
        + QLatin1Char('-')
        + QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))
        + QLatin1Char('.') + kind;
    return Paths::join(Paths::deletingLastComponent(target), name);
}

bool parse(QStringView name, qint64* writer)
{
    const QRegularExpressionMatch match = namePattern().match(name.toString());
    if (!match.hasMatch())
        return false;
    if (writer)
        *writer = match.capturedView(2).toLongLong();
    return true;
}

int removeStale(const QString& folder)
{
    int removed = 0;
    for (const QString& name : FileManager::contentsOfDirectory(folder)) {
        const QRegularExpressionMatch match = namePattern().match(name);
        if (!match.hasMatch() || processRuns(match.capturedView(2).toLongLong()))
            continue;
        if (match.capturedView(3) == QLatin1String("original")) {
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
