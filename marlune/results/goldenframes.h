#pragma once

#include "results/resultstore.h"

#include <QString>
#include <QStringList>

#include <optional>

// The golden frames of a results database, by serial: kept to qualify stations, their runs
// never count in production figures. Naming one takes its runs out of the yield's and the
// failures' day counts, unnaming it puts them back. Speaks through the store's connection; what
// failed is noted in the store's error().
class GoldenFrames
{
public:
    // SQL: the run ids of every golden frame, found from the golden side (a few frames), never
    // by a walk over the runs.
    static constexpr char kRunIds[] = "SELECT r.run_id FROM golden g CROSS JOIN runs r WHERE r.sid = g.sid";

    explicit GoldenFrames(ResultStore &store) : m_store(store) {}

    // Adding one that is there, or removing one that is not, is no error.
    bool add(const QString &sid);
    bool remove(const QString &sid);
    // By serial.
    std::optional<QStringList> sids();

private:
    std::optional<bool> contains(const QString &sid);
    // Takes the frame's runs off (-1) or puts them back in (1) the day counts.
    bool count(const QString &sid, int sign);

    ResultStore &m_store;
};
