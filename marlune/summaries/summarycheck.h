#pragma once

#include "results/resultstore.h"

#include <QSet>
#include <QStringList>


// Checks a results database against itself: SQLite's own integrity check (a station's file),
// then the summaries counted again from the runs they summarise: the yield's counts per day,
// and the channel sums per model and day of the folded runs. A day that lost runs to a prune
// keeps their channel sums by design, and is not recounted.
class SummaryCheck
{
public:
    explicit SummaryCheck(ResultStore &store) : m_store(store) {}

    // What differs, a line each (empty when all agrees). What could not be read (damage, a
    // failing database) is a finding too, so the check always comes to its end.
    QStringList run();
    // Days whose channel sums were not recounted, as they hold pruned runs.
    int daysNotRecounted() const { return m_daysNotRecounted; }
    // How many runs the recount read.
    int runsRecounted() const { return m_runsRecounted; }

private:
    using ModelDay = std::pair<QString, QString>;

    // Each adds what it finds; what it cannot read is a finding too.
    void checkIntegrity(QStringList &findings);
    // Adds the model and day pairs a table holds; false (with a finding) when it cannot be read.
    bool modelDaysOf(const QString &table, QSet<ModelDay> &days, QStringList &findings);
    void recountYieldDays(QStringList &findings);
    void recountChannelSums(QStringList &findings);

    ResultStore &m_store;
    int m_daysNotRecounted = 0;
    int m_runsRecounted = 0;
};
