#include "HiddenTemporary.h"

#include <cerrno>
#include <csignal>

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
    static const QRegularExpression pattern(
        QStringLiteral("^\\..*\\.([0-9]{1,10})-[0-9a-f]{8}\\.(part|new|tmp|original)$"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = pattern.match(name.toString());
    if (!match.hasMatch())
        return false;
    if (writer)
        *writer = match.capturedView(1).toLongLong();
    return true;
}

int removeStale(const QString& folder)
{
    int removed = 0;
    for (const QString& name : FileManager::contentsOfDirectory(folder)) {
        qint64 writer = 0;
        if (!name.startsWith(QLatin1Char('.')) || !parse(name, &writer) || processRuns(writer))
            continue;
        if (FileManager::removeItem(Paths::join(folder, name))) {
            qCInfo(lcFoundation) << "removed a temporary file left by an ended operation:" << name;
            ++removed;
        }
    }
    return removed;
}

} // namespace platform::HiddenTemporary
