#pragma once

#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>

// Whether a walk over a query's rows (`while (q.next())`) stopped at their end. next() returns
// false for a row that could not be read too (a damaged page, a lost connection): that must
// never be taken for the end of the data.
inline bool readToTheEnd(const QSqlQuery &q)
{
    return q.lastError().type() == QSqlError::NoError;
}

// Why the walk stopped early, for a message: "cannot read all of the rows: <driver's words>".
inline QString unreadRows(const QSqlQuery &q)
{
    return QStringLiteral("cannot read all of the rows: %1").arg(q.lastError().text());
}

// Runs the prepared query once more with `values` bound in order; false, with the driver's
// reason in `error`, when it fails.
inline bool runPrepared(QSqlQuery &q, const QVariantList &values, QString &error)
{
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        error = q.lastError().text();
        return false;
    }
    return true;
}

// Prepares `sql` on the query, binds `values` in order and runs it; false, with the driver's
// reason in `error`, when any of that fails.
inline bool runBound(QSqlQuery &q, const QString &sql, const QVariantList &values, QString &error)
{
    if (!q.prepare(sql)) {
        error = q.lastError().text();
        return false;
    }
    return runPrepared(q, values, error);
}
