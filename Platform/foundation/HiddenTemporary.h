#pragma once

#include <utility>

#include <QList>
#include <QString>
#include <QStringView>

#include "Error.h"

namespace platform {

// The hidden files an operation writes beside its target before it gives
// them the target's name: ".<name>.<pid>-<random>.<kind>". The writer's
// process id tells a temporary that a killed process left (stale) from one
// still being written.
namespace HiddenTemporary {

// A free-looking name in the target's folder (the name itself is not taken:
// create it exclusively). `kind` is a short word: "part", "new", "tmp",
// "original", "rename". The name always fits (the target's part is
// shortened).
QString pathBeside(const QString& target, const QString& kind);

// Whether `name` is such a temporary; *writer gets the process that made it.
bool parse(QStringView name, qint64* writer = nullptr);

// Removes the temporaries in `folder` (not below it) whose writer no longer
// runs; answers how many went. A kept original ("original") is given back
// instead where it may be the only copy of its file's contents (see the
// source).
int removeStale(const QString& folder);

// Renames the items of `folder` named in `renames` (from, to; the first a
// document, the others its companions) as one step a kill cannot leave half
// done: a mark naming them all is on the disk before the first rename and
// goes after the last. removeStale() settles a mark whose writer ended: the
// others follow the first when it was renamed, and go back otherwise. Never
// replaces an item; a failed rename takes back those done.
bool renameTogether(
    const QString& folder, const QList<std::pair<QString, QString>>& renames, Error* error = nullptr);

} // namespace HiddenTemporary

} // namespace platform
