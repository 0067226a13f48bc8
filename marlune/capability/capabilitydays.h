#pragma once

#include "capability/channelsums.h"

#include <QSqlDatabase>
#include <QString>

#include <optional>

// The channel sums the results database keeps per model, day and step (table capability_days), so
// that the capability of a month is a few thousand rows, whatever the number of runs. The runs
// of a day are counted in a row of their own (kRunCounter).
namespace capabilitydays {

using ModelSums = QHash<QString, ChannelSumsMap>; // per model: models never pool

// Adds one model's and day's sums to the stored ones; `sign` -1 takes them off again.
bool add(QSqlDatabase db, const QString &model, const QString &day, const ChannelSumsMap &sums, int sign, QString &error);
// The sums of the days from `fromDay` to before `untilDay` (ISO dates; empty: open), of one
// model (empty: every model, each apart).
std::optional<ModelSums> read(QSqlDatabase db, const QString &model, const QString &fromDay, const QString &untilDay,
                                   QString &error);

} // namespace capabilitydays
