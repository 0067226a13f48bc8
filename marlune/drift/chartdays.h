#pragma once

#include "drift/chartstates.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <optional>
#include <utility>

// Each kept chart's history per day (table drift_days), folded with the charts and never
// pruned, so that a chart over years is drawn from a few hundred rows, not from every run.
namespace chartdays {

// Adds the days of `days` to the kept ones.
bool save(QSqlDatabase db, const ChartDays &days, QString &error);
bool removeStation(QSqlDatabase db, const QString &station, QString &error);
// The kept days of one chart before `beforeDay`, oldest first.
std::optional<QList<std::pair<QString, ChartDay>>> load(QSqlDatabase db, const ChartKey &chart, const QString &beforeDay,
                                                       QString &error);

} // namespace chartdays
