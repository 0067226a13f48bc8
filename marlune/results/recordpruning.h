#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>

// Old record files of a station's working folder: the logs, NG logs, data (and DELTA) files and
// reports last written before a time, except those of the stamps to keep (runs still waiting to
// be sent). Reports of runs that could not be stored (report/unstored/) are never removed.
namespace recordpruning {

// What a prune did: it goes on past a file it cannot remove, and names the first.
struct Pruned
{
    int removed = 0;
    QString error; // empty when every file that was due went
};

Pruned prune(const QString &workingFolder, const QDateTime &before, const QSet<QString> &keepStamps);

} // namespace recordpruning
