#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace bench {

// Writes the file or stops the benchmark.
void writeFile(const QString& path, const QByteArray& bytes);

// Seconds LibreOffice headless takes to convert the CSV file to CSV, with a
// profile of its own in `folder`, set up by a first conversion that is not
// timed. `importFilter` is given as "--infilter=..." when not empty. The
// processor time of the conversion's processes (user and system) goes to
// `processorSeconds` when given.
double timeLibreOfficeCsvConversion(const QString& folder, const QString& csvPath,
    const QString& importFilter = {}, double* processorSeconds = nullptr);

// Processor time (user and system) this process's threads have taken so far.
double ownProcessorSeconds();

} // namespace bench
