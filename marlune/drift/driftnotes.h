#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <expected>

// What engineers write about the drift charts (tables drift_acks and drift_baselines): an
// alarm acknowledged (who, when, a note), and a new baseline after a repair, from a given run
// on. A run names its station and model, so the run and the step name the chart.
namespace driftnotes {

struct Acknowledgement
{
    QString by;
    QString at; // ISO UTC
    QString note;
};

// An alarm's key: the run that opened it, its step, figure ("level", "noise") and rule.
QString alarmKey(const QString &runId, const QString &step, const QString &figure, const QString &rule);

std::expected<QHash<QString, Acknowledgement>, QString> acknowledgements(QSqlDatabase db);
// An alarm acknowledged again keeps the latest.
std::expected<void, QString> acknowledge(QSqlDatabase db, const QString &runId, const QString &step, const QString &figure,
                                         const QString &rule, const Acknowledgement &ack);

// Per run id, the steps whose charts start a new baseline with it (an empty step: every step).
using Rebaselines = QHash<QString, QStringList>;
std::expected<Rebaselines, QString> rebaselines(QSqlDatabase db);
std::expected<void, QString> addRebaseline(QSqlDatabase db, const QString &runId, const QString &step, const Acknowledgement &by);
// Whether the chart of `step` starts a new baseline with the run.
bool startsBaseline(const Rebaselines &rebaselines, const QString &runId, const QString &step);

} // namespace driftnotes
