#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariantList>

#include <algorithm>
#include <expected>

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

// Runs the prepared query once more with `values` bound in order, or says why the driver
// would not.
inline std::expected<void, QString> runPrepared(QSqlQuery &q, const QVariantList &values)
{
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        return std::unexpected(q.lastError().text());
    return {};
}

// Prepares `sql` on the query, binds `values` in order and runs it, or says why any of that
// failed.
inline std::expected<void, QString> runBound(QSqlQuery &q, const QString &sql, const QVariantList &values)
{
    if (!q.prepare(sql))
        return std::unexpected(q.lastError().text());
    return runPrepared(q, values);
}

// One statement run on the connection with `values` bound in order, for a statement whose
// rows no one reads (an INSERT, UPDATE or DELETE), or why it failed.
inline std::expected<void, QString> runOnce(QSqlDatabase db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(db);
    return runBound(q, sql, values);
}

// `count` placeholders for a statement, "?, ?, ?" (each `one`, "(?, ?)" for pairs): an IN list of
// values bound in order.
inline QString placeholders(qsizetype count, const QString &one = QStringLiteral("?"))
{
    return QStringList(count, one).join(QStringLiteral(", "));
}

// Writes `rows` (each a list of values for `columns`) with one statement per hundred rows:
// "INSERT INTO <into> VALUES (?, ...), (?, ...) <then>", where `then` is the ON CONFLICT clause.
// A fold writes thousands of kept rows at a time, and a statement per row costs a round trip to
// a central server each. No two rows may share a key: a statement updates a row once.
inline std::expected<void, QString> insertRows(QSqlDatabase db, const QString &into, int columns, const QString &then,
                                               const QList<QVariantList> &rows)
{
    constexpr qsizetype kRowsPerStatement = 100;
    const QString one = QLatin1Char('(') + placeholders(columns) + QLatin1Char(')');
    QSqlQuery q(db);
    qsizetype preparedFor = -1;
    for (qsizetype first = 0; first < rows.size(); first += kRowsPerStatement) {
        const qsizetype count = std::min(kRowsPerStatement, rows.size() - first);
        if (count != preparedFor) {
            if (!q.prepare(QStringLiteral("INSERT INTO %1 VALUES %2 %3").arg(into, placeholders(count, one), then)))
                return std::unexpected(q.lastError().text());
            preparedFor = count;
        }
        QVariantList values;
        for (qsizetype r = first; r < first + count; ++r)
            values += rows[r];
        if (auto ran = runPrepared(q, values); !ran)
            return ran;
    }
    return {};
}
