/*
 * Keeps the list of golden serials in step with the day counts. The counting skips runs whose
 * serial is listed, so add subtracts before it inserts and remove deletes before it adds; the
 * other order would leave the failure counts unchanged.
 */
#include "goldenframes.h"

#include "results/daycounts.h"

#include <QDateTime>

std::optional<bool> GoldenFrames::contains(const QString &sid)
{
    const std::optional<int> found = m_store.count(QStringLiteral("SELECT COUNT(*) FROM golden WHERE sid = ?"), {sid});
    return found ? std::optional<bool>(*found > 0) : std::nullopt;
}

bool GoldenFrames::count(const QString &sid, int sign)
{
    // Takes the store's own connection by name; false keeps this call from opening it.
    const QSqlDatabase db = QSqlDatabase::database(m_store.connectionName(), false);
    return m_store.succeeded(daycounts::add(db, QStringLiteral("sid = ?"), {sid}, sign));
}

bool GoldenFrames::add(const QString &sid)
{
    const std::optional<bool> golden = contains(sid);
    if (!golden)
        return false;
    if (*golden)
        return true;
    // Its runs leave the counts while they still count.
    return count(sid, -1)
        && m_store.query(QStringLiteral("INSERT INTO golden (sid, added_at) VALUES (?, ?)"), {sid, isoUtc(QDateTime::currentDateTimeUtc())});
}

bool GoldenFrames::remove(const QString &sid)
{
    const std::optional<bool> golden = contains(sid);
    if (!golden)
        return false;
    // Without this stop, removing an unlisted serial would count its runs a second time.
    if (!*golden)
        return true;
    // Counted again once they count.
    return m_store.query(QStringLiteral("DELETE FROM golden WHERE sid = ?"), {sid}) && count(sid, 1);
}

std::optional<QStringList> GoldenFrames::sids()
{
    return m_store.ids(QStringLiteral("SELECT sid FROM golden ORDER BY sid"));
}
