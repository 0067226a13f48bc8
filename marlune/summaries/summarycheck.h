#pragma once

#include "results/resultstore.h"

#include <QSet>
#include <QStringList>

#include <optional>

// Checks a results database against itself: SQLite's own integrity check (a station's file),
// then the summaries counted again from the runs they summarise: the yield's counts per day,
// and the channel sums per model and day of the folded runs. A day that lost runs to a prune
// keeps their channel sums by design, and is not recounted.
class SummaryCheck
{
public:
    explicit SummaryCheck(ResultStore &store) : m_store(store) {}

    // What differs, a line each (empty when all agrees); none when the check itself could not
    // run to its end, with the reason in error(). Damage met while reading is a finding.
    std::optional<QStringList> run();
    // Days whose channel sums were not recounted, as they hold pruned runs.
    int daysNotRecounted() const { return m_daysNotRecounted; }
    // How many runs the recount read.
    int runsRecounted() const { return m_runsRecounted; }
    QString error() const { return m_error; }

private:
    using ModelDay = std::pair<QString, QString>;

    bool checkIntegrity(QStringList &findings);
    // Adds the model and day pairs a table holds; false (with a finding) when it cannot be read.
    bool modelDaysOf(const QString &table, QSet<ModelDay> &days, QStringList &findings);
    bool recountYieldDays(QStringList &findings);
    bool recountChannelSums(QStringList &findings);

    ResultStore &m_store;
    QString m_error;
    int m_daysNotRecounted = 0;
    int m_runsRecounted = 0;
};
