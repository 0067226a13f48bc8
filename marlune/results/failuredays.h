#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include <expected>

// The failing channels' counts per day (table failure_days): per station, channel set and board
// label, how many failures and in how many runs, golden frames' left out. Kept in the transaction
// that changes what they count, as the yield's day counts are, so that the failures of a month
// read a few thousand rows however many channels failed.
namespace failuredays {

// Adds the failures of the runs that `where` selects (a condition on runs, with its values), or
// takes them off (`sign` -1). A golden frame's runs are never counted: take them off before the
// frame is named golden, add them after it is no longer.
std::expected<void, QString> add(QSqlDatabase db, const QString &where, const QVariantList &values, int sign);

} // namespace failuredays
