/*
 * Works out a station's settings from the host name, a small key = value file and the database and
 * operator texts the caller passes. load() gathers the file's values first and applies them only
 * if no line was refused; a passed text wins over the file's. Trouble does not stop the load: it
 * is told in problems and the setting falls back, for the database to local storage.
 * CentralAddress splits a database address into checked pieces and puts it together again.
 */
#include "stationconfig.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUrl>

#include <algorithm>

namespace {

QString defaultStationName()
{
    QString name = QSysInfo::machineHostName();
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    name.truncate(64);
    return name.isEmpty() ? QStringLiteral("station") : name;
}

} // namespace

std::expected<CentralAddress, QString> CentralAddress::parse(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(QLatin1StringView("postgresql://")) && !trimmed.startsWith(QLatin1StringView("postgres://")))
        return std::unexpected(QStringLiteral("the database address must begin with postgresql://"));
    // A socket folder stands where the host does, its slashes written %2F; QUrl takes no such
    // host, so it reads a placeholder there.
    static const QRegularExpression socket(QStringLiteral("^(postgres(?:ql)?://(?:[^@/]*@)?)(%2F[^:/]*)(.*)$"),
                                           QRegularExpression::CaseInsensitiveOption);
    // With %2Fvar%2Frun:5433/line after the '@', group 2 is "%2Fvar%2Frun" and group 3 is
    // ":5433/line". QUrl sees the placeholder with port 5433, and the host is set to /var/run
    // afterwards.
    const auto socketMatch = socket.match(trimmed);
    const QString socketFolder = socketMatch.hasMatch() ? QUrl::fromPercentEncoding(socketMatch.captured(2).toLatin1()) : QString();
    const QUrl url(socketMatch.hasMatch() ? socketMatch.captured(1) + QStringLiteral("socket.invalid") + socketMatch.captured(3)
                                          : trimmed,
                   QUrl::StrictMode);
    if (!url.isValid())
        return std::unexpected(QStringLiteral("the database address is malformed: %1").arg(url.errorString()));
    if (!url.password().isEmpty() || trimmed.section(QLatin1Char('@'), 0, 0).count(QLatin1Char(':')) > 1)
        return std::unexpected(QStringLiteral("the database address holds a password; passwords belong in the PostgreSQL password "
                                              "file or PGPASSWORD"));
    if (url.hasQuery() || url.hasFragment())
        return std::unexpected(QStringLiteral("the database address takes no options after the database name"));
    CentralAddress address;
    address.user = url.userName(QUrl::FullyDecoded);
    address.host = socketFolder.isEmpty() ? url.host(QUrl::FullyDecoded) : socketFolder;
    address.port = url.port(5432);
    // Drops the path's leading slash: "/line" gives "line". No path gives an empty name and "/a/b"
    // gives "a/b"; the name pattern refuses both.
    address.database = url.path(QUrl::FullyDecoded).mid(1);
    // Leaves out '/', ':', '@' and '%', so toString() can write the database and user without
    // escaping them.
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_.-]{1,63}$"));
    if (address.host.isEmpty())
        return std::unexpected(QStringLiteral("the database address names no host"));
    if (address.port <= 0 || address.port > 65535)
        return std::unexpected(QStringLiteral("the database address has no valid port"));
    if (!name.match(address.database).hasMatch())
        return std::unexpected(QStringLiteral("the database address names no valid database"));
    if (!address.user.isEmpty() && !name.match(address.user).hasMatch())
        return std::unexpected(QStringLiteral("the database address names no valid user"));
    return address;
}

// A leading slash marks a socket folder: /var/run is written %2Fvar%2Frun so that its slashes are
// not taken for the start of the database path. The port is written even when it is the default.
QString CentralAddress::toString() const
{
    const QString where = host.startsWith(QLatin1Char('/')) ? QString::fromLatin1(QUrl::toPercentEncoding(host)) : host;
    // Put together piece by piece: a socket folder's %2F must not be taken for a placeholder.
    return QStringLiteral("postgresql://") + (user.isEmpty() ? QString() : user + QLatin1Char('@')) + where
           + QLatin1Char(':') + QString::number(port) + QLatin1Char('/') + database;
}

bool StationConfig::isValidStationName(const QString &name)
{
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
    return valid.match(name).hasMatch();
}

// The two settings stand or fall together: keep_days = 30 with prune_records = maybe first sets
// keepDays to 30, then clears it again. pruneError holds one message, so when both are wrong the
// one about prune_records stays.
void StationConfig::readPruning(const QString &keepDaysText, const QString &pruneRecordsText)
{
    bool ok = true;
    // toInt() fails on an empty text too, so emptiness is tested apart from ok: a setting left out
    // is no error.
    const int days = keepDaysText.toInt(&ok);
    if (!keepDaysText.isEmpty() && (!ok || days < 0 || days > kMostKeepDays))
        pruneError = QStringLiteral("%1: keep_days must be a number of days from 0 to %2").arg(QLatin1StringView(kFileName)).arg(kMostKeepDays);
    else if (!keepDaysText.isEmpty())
        keepDays = days;
    if (pruneRecordsText == QLatin1StringView("yes") || pruneRecordsText == QLatin1StringView("no"))
        pruneRecords = pruneRecordsText == QLatin1StringView("yes");
    else if (!pruneRecordsText.isEmpty())
        pruneError = QStringLiteral("%1: prune_records must be yes or no").arg(QLatin1StringView(kFileName));
    if (!pruneError.isEmpty()) {
        keepDays.reset();
        problems << pruneError;
    }
}

bool StationConfig::isValidOperatorId(const QString &id)
{
    // The length is in UTF-16 units. Spaces are allowed inside but not at the ends; newlines, tabs
    // and invisible format characters are refused.
    return !id.isEmpty() && id.size() <= 64 && id.trimmed() == id
           && std::none_of(id.cbegin(), id.cend(), [](QChar c) { return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format; });
}

void StationConfig::readOperator(const QString &fileOperator, const QString &operatorVariable)
{
    // The environment names who tests now; the file, a station's fixed operator.
    const bool fromEnvironment = !operatorVariable.isEmpty();
    // The source is chosen before the check: a bad id from the environment is reported and does
    // not fall back to the file's.
    const QString id = fromEnvironment ? operatorVariable : fileOperator;
    if (id.isEmpty())
        return;
    if (isValidOperatorId(id)) {
        operatorId = id;
        return;
    }
    problems << QStringLiteral("%1: the operator id must be 1 to 64 printable characters; runs are stored without one")
                    .arg(fromEnvironment ? QLatin1StringView(kOperatorVariable) : QLatin1StringView(kFileName));
}

void StationConfig::readLineDay(const QString &timeZone, const QString &dayStart)
{
    if (timeZone.isEmpty() && dayStart.isEmpty())
        return;
    // A day start cannot be placed without a zone, whereas a zone alone is enough: the day then
    // starts at 00:00.
    if (timeZone.isEmpty()) {
        problems << QStringLiteral("%1: day_start needs the line's time_zone; the days stay as results.db cuts them")
                        .arg(QLatin1StringView(kFileName));
        return;
    }
    const auto parsed = LineDay::parse(timeZone, dayStart.isEmpty() ? QStringLiteral("00:00") : dayStart);
    if (parsed)
        lineDay = *parsed;
    else
        problems << QStringLiteral("%1: %2; the days stay as results.db cuts them").arg(QLatin1StringView(kFileName), parsed.error());
}

StationConfig StationConfig::load(const QString &folder, const QString &databaseVariable, const QString &operatorVariable)
{
    StationConfig config;
    config.station = defaultStationName();
    QString database = databaseVariable;
    QString fileOperator, timeZone, dayStart;
    bool fileUsable = true;

    QFile file(QDir(folder).filePath(QLatin1StringView(kFileName)));
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024) {
            config.problems << QStringLiteral("%1 cannot be read").arg(QLatin1StringView(kFileName));
            fileUsable = false;
        }
        QString section, station, fileDatabase, keepDays, pruneRecords;
        // Maps each known name to the local that takes its text. No setting reaches config until
        // the whole file is read, so a bad last line still discards the earlier values; a name
        // given twice keeps the later value.
        const QHash<QString, QString *> settings{{QStringLiteral("station"), &station}, {QStringLiteral("database"), &fileDatabase},
                                                 {QStringLiteral("keep_days"), &keepDays}, {QStringLiteral("prune_records"), &pruneRecords},
                                                 {QStringLiteral("operator"), &fileOperator},
                                                 {QStringLiteral("time_zone"), &timeZone}, {QStringLiteral("day_start"), &dayStart}};
        int lineNumber = 0;
        for (const QByteArray &raw : fileUsable ? file.readAll().split('\n') : QList<QByteArray>()) {
            ++lineNumber;
            const QString line = QString::fromUtf8(raw).trimmed();
            // Comments are seen only at the start of a line: "station = A1 ; left" keeps "A1 ;
            // left" as its value, which the station check refuses.
            if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
                continue;
            if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
                section = line.mid(1, line.size() - 2).trimmed();
                if (section != QLatin1StringView("results")) {
                    config.problems << QStringLiteral("%1 line %2: unknown section [%3]").arg(QLatin1StringView(kFileName)).arg(lineNumber).arg(section);
                    fileUsable = false;
                }
                continue;
            }
            // The first '=' splits the line, so a value may hold more of them. Without one, equals
            // is -1, left(-1) gives the whole line as the key for the message, and the line is
            // refused.
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            const QString key = line.left(equals).trimmed();
            const QString value = line.mid(equals + 1).trimmed();
            QString *setting = equals < 0 || section != QLatin1StringView("results") ? nullptr : settings.value(key);
            if (!setting) {
                config.problems << QStringLiteral("%1 line %2: unknown setting \"%3\"")
                                       .arg(QLatin1StringView(kFileName)).arg(lineNumber).arg(key.left(40));
                fileUsable = false;
            } else {
                *setting = value;
            }
        }
        if (fileUsable && !station.isEmpty()) {
            if (isValidStationName(station)) {
                config.station = station;
            } else {
                config.problems << QStringLiteral("%1: the station name may hold only letters, digits, '.', '_' and '-' "
                                                  "(1 to 64 of them)").arg(QLatin1StringView(kFileName));
                fileUsable = false;
            }
        }
        if (fileUsable && database.isEmpty())
            database = fileDatabase;
        // Comes after the station check because a bad station name also makes the file unusable,
        // and pruning and line day must then keep their defaults.
        if (fileUsable) {
            config.readPruning(keepDays, pruneRecords);
            config.readLineDay(timeZone, dayStart);
        }
    }

    // An unusable file gives no operator, but one from the environment still counts.
    config.readOperator(fileUsable ? fileOperator : QString(), operatorVariable);
    if (!fileUsable) {
        config.station = defaultStationName();
        config.problems << QStringLiteral("results are stored in the local %1 only").arg(QLatin1StringView(kLocalFileName));
        // Leaves before the address is parsed, so central stays unset even when the caller passed
        // a valid address: one bad line in the file keeps the runs local.
        return config;
    }
    if (!database.isEmpty()) {
        const auto central = CentralAddress::parse(database);
        if (central) {
            config.central = *central;
        } else {
            // Kept apart from problems so that a refused address can be told from none given,
            // which adds no message at all.
            config.addressError = central.error();
            config.problems << central.error() + QStringLiteral("; results are stored in the local %1 only").arg(QLatin1StringView(kLocalFileName));
        }
    }
    return config;
}
