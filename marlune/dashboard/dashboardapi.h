#pragma once

#include "results/resultstore.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrlQuery>

#include <expected>

// One answer of the dashboard: a status, the content's type and the content.
struct HttpAnswer
{
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers; // beyond those every answer has

    HttpAnswer withHeader(const QByteArray &name, const QByteArray &value) const
    {
        HttpAnswer out = *this;
        out.headers.append({name, value});
        return out;
    }

    static HttpAnswer json(const QJsonObject &object, int status = 200);
    // {"error": why}, as every refusal and failure answers.
    static HttpAnswer error(int status, const QString &why);
};

// The JSON API behind the dashboard page, over one results database, read only:
//   yield?by=day|station|model|pvn|limits|all&since=T&until=T   tests, passes, first-pass yield
//   failures?top=N&since=T&until=T                       the channels that fail most
//   runs?limit=N&before=CURSOR                           the newest runs, a page at a time
//   runs/<run id>                                        one run: its report and its windows
//   stations                                             every station and when it last tested
//   capability?model=M&station=S&since=T&until=T&worst=N each channel's Cpk, worst first
//   drift?station=S&model=M&since=T&until=T&baseline=N&three=1&nine=1&six=1   the drift alarms
//   drift/chart?station=S&model=M&step=STEP&figure=level|noise&...   one control chart, its limits and points
//   qualify?since=T&until=T                              the golden frames' gauge study
// The figures are those of the marlune-results subcommands. Parameters are checked: an unknown
// one, or one out of range, is a 400; an unknown path a 404; a database that fails a 503.
// Every answer is bounded: at most kMaxRuns runs and kMaxTop failure rows.
class DashboardApi
{
public:
    static constexpr int kMaxRuns = 200;
    static constexpr int kMaxTop = 100;
    static constexpr int kMaxChannels = 10000;

    explicit DashboardApi(ResultStore &store) : m_store(store) {}

    // `path`: what follows "/api/".
    HttpAnswer answer(const QString &path, const QUrlQuery &query);

    // What the live stream and the runs list show of a run.
    static QJsonObject summaryJson(const ResultStore::RunSummary &run);

private:
    HttpAnswer yield(const QUrlQuery &query);
    HttpAnswer failures(const QUrlQuery &query);
    HttpAnswer runs(const QUrlQuery &query);
    HttpAnswer run(const QString &runId);
    HttpAnswer stations(const QUrlQuery &query);
    HttpAnswer capability(const QUrlQuery &query);
    HttpAnswer drift(const QUrlQuery &query, bool chart);
    HttpAnswer qualify(const QUrlQuery &query);
    HttpAnswer line(const QUrlQuery &query);
    // The range of `since` and `until`, a date a whole day of the line.
    std::expected<void, QString> takeRange(const QUrlQuery &query, QDateTime &since, QDateTime &until) const;

    ResultStore &m_store;
    LineDay m_lineDay; // read anew for each question about days
};
