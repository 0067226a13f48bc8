#pragma once

#include "drift/chartstates.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <expected>
#include <utility>

// Each kept chart's history per day (table drift_days), folded with the charts and never
// pruned, so that a chart over years is drawn from a few hundred rows, not from every run.
namespace chartdays {

// Adds the days of `days` to the kept ones.
std::expected<void, QString> save(QSqlDatabase db, const ChartDays &days);
std::expected<void, QString> removeStation(QSqlDatabase db, const QString &station);
// The kept days of one chart before `beforeDay`, oldest first.
std::expected<QList<std::pair<QString, ChartDay>>, QString> load(QSqlDatabase db, const ChartKey &chart, const QString &beforeDay);

} // namespace chartdays
