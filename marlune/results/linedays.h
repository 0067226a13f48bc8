#pragma once

#include "results/lineday.h"

#include <QSqlDatabase>
#include <QString>

#include <expected>

// The line's day as a results database keeps it (table line_day), and cutting the days of
// what it holds anew when the line names another.
namespace linedays {

// The database's line day. `forWriting`: within a writer's transaction on PostgreSQL, held until
// its end, so that no run is counted in a day while the days are being cut anew.
std::expected<LineDay, QString> read(QSqlDatabase db, bool forWriting);

// Within a writer's transaction: makes `day` the database's line day. Every run held moves to
// the line day it ended in, the day counts of the yield and the failures move with it (those of
// runs pruned here stay as they were counted), and the capability and chart summaries are
// folded again from the runs held by the next fold. How many runs were held (none moved when
// the line day was already that one).
std::expected<qint64, QString> recut(QSqlDatabase db, const LineDay &day);

} // namespace linedays
