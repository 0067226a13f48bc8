#pragma once

#include "results/failuredays.h"
#include "results/yielddays.h"

// The two kinds of day counts a run is counted in, the yield's and the failures', added or taken
// off together: whatever moves a run from one day, frame or store to another moves both.
namespace daycounts {

// As yielddays::add and failuredays::add, one after the other; the first reason when one fails.
inline std::expected<void, QString> add(QSqlDatabase db, const QString &where, const QVariantList &values, int sign)
{
    if (auto yields = yielddays::add(db, where, values, sign); !yields)
        return yields;
    return failuredays::add(db, where, values, sign);
}

} // namespace daycounts
