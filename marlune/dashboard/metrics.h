#pragma once

#include "dashboard/dashboardapi.h"

// The results as Prometheus reads them (/metrics, text exposition format 0.0.4):
//   marlune_tests_total{station,model,verdict}           counter: judged tests of production
//   marlune_first_pass_yield_ratio{station,model}        gauge: first-pass yield of today (UTC)
//   marlune_results_waiting                              gauge: runs waiting to be sent (a station's own database)
//   marlune_results_oldest_waiting_age_seconds           gauge: how long the oldest has waited
//   marlune_last_sync_success_timestamp_seconds          gauge: when a sync last sent everything
// Labels carry no serial numbers; their values are escaped as the format asks.
namespace metrics {

HttpAnswer answer(ResultStore &store);
// One sample line: name{labels} value.
QByteArray sample(const QByteArray &name, const QList<std::pair<QByteArray, QString>> &labels, double value);

} // namespace metrics
