#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>

// Old record files of a station's working folder: the logs, NG logs, data (and DELTA) files and
// reports last written before a time, except those of the stamps to keep (runs still waiting to
// be sent). Reports of runs that could not be stored (report/unstored/) are never removed.
namespace recordpruning {

// How many files went; `error` names the first that could not be removed.
int prune(const QString &workingFolder, const QDateTime &before, const QSet<QString> &keepStamps, QString &error);

} // namespace recordpruning
