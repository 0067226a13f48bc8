#pragma once

#include "results/workprogress.h"

#include <QString>
#include <QStringList>

class ResultStore;

// Stores the runs whose reports lie in a working folder's report/ (and report/unstored/, where
// Marlune keeps a run it could not store) but are missing from the database: each report holds
// the whole run. A run stored once is found by its id and left alone, so importing is safe to
// repeat; a report from before reports named their run is counted and left, one that cannot be
// read is named and skipped. A run pruned here is never stored again.
class ReportImport
{
public:
    struct Outcome
    {
        int stored = 0;
        int present = 0;
        int pruned = 0;       // runs pruned here after the central database took them
        int withoutRunId = 0; // reports written before reports named their run
        QStringList skipped; // "file: reason"
        QString error;       // the database failed: what was imported so far stays
        int looked = 0;      // reports looked at
        int reports = 0;     // reports found
        bool stopped = false; // asked to stop: the reports after `looked` were not looked at
    };

    static constexpr const char *kUnstoredFolder = "report/unstored";

    // `queue`: also put each stored run in the outbox for the central database.
    // `progress` is told after each report and may stop the import between two.
    static Outcome importMissing(ResultStore &store, const QString &workingFolder, bool queue, const WorkProgress &progress = {});
};
