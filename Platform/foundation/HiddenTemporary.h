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
// runs, settling the marks of renames and replacements first; answers how
// many went. A kept original ("original") is given back
// instead where it may be the only copy of its file's contents (see the
// source).
int removeStale(const QString& folder);

// Renames the items of `folder` named in `renames` (from, to; the first a
// document, the others its companions) as one step a kill cannot leave half
// done: a mark naming them all is on the disk before the first rename and
// goes after the last. removeStale() settles a mark whose writer ended: the
// others follow the first when it was renamed, and go back otherwise. Never
// replaces an item; a failed rename takes back those done. A failed flush of
// the folder after the renames is a failure too, although the items have
// their new names (FileManager::NotSynced).
bool renameTogether(
    const QString& folder, const QList<std::pair<QString, QString>>& renames, Error* error = nullptr);

// Gives the files of `folder` named first in `replacements` (temporary, target;
// written whole and on the disk) their targets' names, replacing what is
// there, as one step a kill cannot leave half done: a mark naming them all
// is on the disk before the first rename and goes after the last.
// removeStale() settles a mark whose writer ended: the others follow the
// first when it has its name, and are removed otherwise. *renamed gets how
// many took their names; a failure after the first leaves the rest and the
// mark for the sweep. A failed flush of the folder after the renames fails
// with NotSynced.
bool replaceTogether(const QString& folder, const QList<std::pair<QString, QString>>& replacements,
    int* renamed, Error* error = nullptr);
// Settles now, as removeStale() would, a replacement that began with
// `target` and whose writer ended: for a reader that opens the file before
// its folder is swept.
void settleReplacementOf(const QString& target);

} // namespace HiddenTemporary

} // namespace platform
