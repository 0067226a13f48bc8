#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include <expected>

// The yield's counts per day, station, model, PVN and limits version (table yield_days): tests,
// passes, frames first tested and first passes of the judged runs, golden frames' left out. Kept
// in the transaction that changes what they count, so a month's yield reads a few thousand rows
// whatever the number of runs.
namespace yielddays {

// Adds the judged runs that `where` selects (a condition on runs, with its values), or takes
// them off (`sign` -1). A golden frame's runs are never counted: take them off before the frame
// is named golden, add them after it is no longer.
std::expected<void, QString> add(QSqlDatabase db, const QString &where, const QVariantList &values, int sign);

} // namespace yielddays
