#pragma once

#include "capability/channelsums.h"

#include <QSqlDatabase>
#include <QString>

#include <expected>

// The channel sums the results database keeps per model, day and step (table capability_days),
// so that the capability of a month is a few hundred rows, whatever the number of runs: a row
// holds every channel of its step as text, a line a channel and window. A fold reads the rows
// of the days it touches, adds its runs and writes them back, a row a step rather than one a
// channel. The runs of a day are counted in a row of their own (kRunCounter, the empty step).
namespace capabilitydays {

using ModelSums = QHash<QString, ChannelSumsMap>; // per model: models never pool

using DaySums = QHash<std::pair<QString, QString>, ChannelSumsMap>; // per model and day

// Adds the sums of these model days to the stored ones; `sign` -1 takes them off again (a
// window left with no runs leaves its row, a step with no window its row). The caller holds
// the summaries' lock: the rows are read in one statement, added to and written back.
std::expected<void, QString> add(QSqlDatabase db, const DaySums &sums, int sign);
// The sums of the days from `fromDay` to before `untilDay` (ISO dates; empty: open), of one
// model (empty: every model, each apart).
std::expected<ModelSums, QString> read(QSqlDatabase db, const QString &model, const QString &fromDay, const QString &untilDay);

} // namespace capabilitydays
