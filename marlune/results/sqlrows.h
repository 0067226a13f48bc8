#pragma once

#include <QSqlError>
#include <QSqlQuery>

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
