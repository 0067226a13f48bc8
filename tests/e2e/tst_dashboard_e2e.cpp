// The dashboard as the line meets it: the real Marlune, unattended, fills the station's
// results.db; the real `marlune-results serve` serves it; a real headless chromium shows the
// page: the stations and their yield, the defective frame's failing channels, a run's detail,
// markup in a station name as text, a run stored while the page is open, Chinese for a Chinese
// browser, the token beyond loopback, and a central database that goes away and comes back.
#include "../common/freeport.h"
#include "../common/headlessbrowser.h"
#include "../common/rawhttp.h"
#include "../common/serveprocess.h"
#include "../common/wholetest.h"
#include "../results/postgresserver.h"
#include "results/goldenframes.h"
#include "results/resultstore.h"
#include "station.h"

#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTest>

#include <sys/resource.h>

#include <pwd.h>
#include <unistd.h>

namespace {

const QString kMarkupStation = QStringLiteral("<script>window.pwned=1</script>st-<b>x</b>");

// A run as a station of another make would store it: its station name and device name are
// whatever that station's files and touch library say.
RunRecord foreignRun(const QString &station, const QString &deviceName, const QDateTime &ended)
{
    TestResult result = wholeTest(planOneSetup(20, 10), [](int kind, int, QByteArray &frame) { frame.fill(char(kind >= 12 ? 100 : 175)); });
    result.identity = {0x1FF7, 0x0F0B, 0x4322, QStringLiteral("IRF-65"), QStringLiteral("SID-X"), QStringLiteral("F"), deviceName};
    result.stamp = QStringLiteral("2026-12-16-10-00-00");
    result.programVersion = QStringLiteral("1.0.7.9");
    RunRecord run = RunRecord::create(station, ended.addSecs(-20), ended, 2, result);
    run.operatorId = QStringLiteral("<b>badge</b>");
    return run;
}

// `marlune-results serve` in the station folder.
class Serve : public ServeProcess
{
public:
    bool start(const Station &station, const QStringList &arguments, const QString &database = QString())
    {
        return ServeProcess::start(station.path(QStringLiteral("marlune-results")), station.folder(), arguments, database);
    }
    // Serves the station's results.db on a free loopback port: the port, or 0.
    quint16 startOnLoopback(const Station &station)
    {
        const quint16 port = freeLocalPort();
        return start(station, {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port)}) ? port : 0;
    }
};

int statusOf(quint16 port, const QByteArray &target)
{
    return rawhttp::get(port, target, {}, rawhttp::Until::Head).status;
}

// One raw request on a fresh connection: the answer's head, or what came before the server
// closed.
QByteArray headOf(quint16 port, const QByteArray &request)
{
    return rawhttp::exchange(port, request, rawhttp::Until::Head).raw;
}

// A GET of one target, its body (empty when there is no answer).
QByteArray get(quint16 port, const QByteArray &target)
{
    return rawhttp::get(port, target, {}, rawhttp::Until::Body).body;
}

} // namespace

class TestDashboardEndToEnd : public QObject
{
    Q_OBJECT

    Station m_station;
    QString m_defectiveRun;
    QString m_defectiveStation;

private slots:
    void initTestCase()
    {
        if (HeadlessBrowser::program().isEmpty())
            QSKIP("needs chromium");
        for (const char *frame : {"demo-4322.ini", "defective-4322.ini", "demo-4322.ini", "demo-4322.ini"})
            QVERIFY(m_station.runUnattended(QLatin1StringView(frame)) >= 0);
        ResultStore store;
        QVERIFY(store.openLocal(m_station.path(QStringLiteral("results.db"))));
        const auto runs = store.latestRuns(4);
        QVERIFY(runs && runs->size() == 4);
        m_defectiveRun = runs->at(2).runId; // the second of the four
        m_defectiveStation = runs->at(2).station;
        QCOMPARE(runs->at(2).verdict, QStringLiteral("NG"));
        // Markup where a station name or a device name goes.
        QVERIFY(store.store(foreignRun(kMarkupStation, QStringLiteral("<img src=x onerror=\"window.pwned=2\">"),
                                       QDateTime::currentDateTimeUtc().addSecs(-60))));
    }

    void thePageShowsTheLine()
    {
        Serve serve;
        const quint16 port = serve.startOnLoopback(m_station);
        QVERIFY2(port, serve.said().constData());
        HeadlessBrowser browser;
        QVERIFY2(browser.start() && browser.open(QStringLiteral("http://127.0.0.1:%1/").arg(port)), qPrintable(browser.error()));
        QVERIFY(browser.waitFor(QStringLiteral("document.querySelectorAll('#runs tbody tr[data-run-id]').length === 5")) >= 0);
        QVERIFY(browser.waitFor(QStringLiteral("document.querySelector('#live').classList.contains('on')")) >= 0);

        // The stations of today, the line's day (UTC from 00:00 until it names its own): this
        // station's 4 tests, 3 passes, its frame passed first time.
        QCOMPARE(browser.text(QStringLiteral("#today-title")), QStringLiteral("Today (UTC, from 00:00)"));
        const QString stations = browser.text(QStringLiteral("#stations"));
        QVERIFY2(stations.contains(kMarkupStation), qPrintable(stations));
        QVERIFY2(browser.evaluate(QStringLiteral("[...document.querySelectorAll('#stations tbody tr')].some(r => "
                                                 "[...r.cells].map(c => c.textContent).join('|').endsWith('|4|3|75.0%|100.0%'))"))
                     .toBool(),
                 qPrintable(stations));
        // The defective frame's dead and saturated channels among those that fail most.
        const QString failures = browser.text(QStringLiteral("#failures"));
        QVERIFY2(failures.contains(QStringLiteral("T1_X_ADC (1-018 : 1-018)")), qPrintable(failures));
        QVERIFY2(failures.contains(QStringLiteral("T0_Y_ADC (1-041 : 2-010)")), qPrintable(failures));
        // Each says where it failed: the defective frame was tested on this station, once.
        QVERIFY2(failures.contains(QStringLiteral("at %1 (").arg(m_defectiveStation)), qPrintable(failures));
        // Markup stays text: no element made of it, no script run.
        QVERIFY(browser.evaluate(QStringLiteral("document.querySelectorAll('main img, main script, main b').length === 0 && window.pwned === undefined")).toBool());
        QVERIFY(browser.text(QStringLiteral("#runs")).contains(kMarkupStation));
        // An NG in the latest runs says why: the first line of its NG log.
        QVERIFY2(browser.evaluate(QStringLiteral("[...document.querySelectorAll('#runs tbody tr')].some(r => "
                                                 "r.cells[4].textContent === 'NG' && r.cells[5].textContent.includes('1-0'))")).toBool(),
                 qPrintable(browser.text(QStringLiteral("#runs"))));

        // The trend's legend in the colours of its lines.
        QCOMPARE(browser.evaluate(QStringLiteral(
                     "(() => { const lines = [...document.querySelectorAll('#trend polyline')].map(l => getComputedStyle(l).stroke);"
                     " const legend = [...document.querySelectorAll('#trend text[class^=series]')].map(t => getComputedStyle(t).fill);"
                     " return lines.length === 2 && lines[0] !== lines[1] ? legend.join() === lines.join() : 'lines: ' + lines.join(); })()")),
                 QJsonValue(true));
        const QByteArray picture = browser.screenshot();
        QCOMPARE(QImage::fromData(picture).size(), QSize(1920, 1080));
        if (const QString keep = qEnvironmentVariable("MARLUNE_PICTURES"); !keep.isEmpty())
            QVERIFY(Station::writeFile(keep + QStringLiteral("/dashboard.png"), picture));

        // A run's detail: its failing channels and a chart per step.
        browser.evaluate(QStringLiteral("location.hash = '#run=%1'").arg(m_defectiveRun));
        QVERIFY(browser.waitFor(QStringLiteral("!!document.querySelector('#failing')")) >= 0);
        const QString failing = browser.text(QStringLiteral("#failing"));
        QVERIFY2(failing.contains(QStringLiteral("(1-018 : 1-018)")) && failing.contains(QStringLiteral("(1-041 : 2-010)")), qPrintable(failing));
        QVERIFY(browser.evaluate(QStringLiteral("document.querySelectorAll('#detail .step svg').length >= 14")).toBool());
        const QString facts = browser.text(QStringLiteral("#run-facts"));
        QVERIFY2(facts.contains(QStringLiteral("Tested by: ") + QString::fromLocal8Bit(getpwuid(geteuid())->pw_name)), qPrintable(facts));
        if (const QString keep = qEnvironmentVariable("MARLUNE_PICTURES"); !keep.isEmpty())
            QVERIFY(Station::writeFile(keep + QStringLiteral("/dashboard-run.png"), browser.screenshot()));

        // The foreign run's detail: its device name, markup too, as text.
        const QString foreignId = browser.evaluate(QStringLiteral("[...document.querySelectorAll('#runs tr[data-run-id]')].pop().dataset.runId")).toString();
        browser.evaluate(QStringLiteral("location.hash = '#run=' + %1").arg(HeadlessBrowser::quoted(foreignId)));
        QVERIFY(browser.waitFor(QStringLiteral("document.querySelector('#detail').textContent.includes('onerror')")) >= 0);
        QVERIFY2(browser.text(QStringLiteral("#run-facts")).contains(QStringLiteral("Tested by: <b>badge</b>")), qPrintable(browser.text(QStringLiteral("#run-facts"))));
        QVERIFY(browser.evaluate(QStringLiteral("document.querySelectorAll('#detail img, #detail script, #detail b').length === 0 && window.pwned === undefined")).toBool());

        // Back on the line: a run stored now shows within two seconds, without a reload.
        browser.evaluate(QStringLiteral("location.hash = ''"));
        QVERIFY(browser.waitFor(QStringLiteral("document.querySelectorAll('#runs tbody tr[data-run-id]').length === 5")) >= 0);
        browser.evaluate(QStringLiteral("window.sameDocument = true"));
        ResultStore store;
        QVERIFY(store.openLocal(m_station.path(QStringLiteral("results.db"))));
        const RunRecord fresh = foreignRun(QStringLiteral("st-live"), QStringLiteral("IR Touch Device D65"), QDateTime::currentDateTimeUtc());
        QVERIFY(store.store(fresh));
        const qint64 took = browser.waitFor(QStringLiteral("!!document.querySelector('#runs tr[data-run-id=\"%1\"]')").arg(fresh.runId), 5000);
        qInfo("a stored run showed on the page after %lld ms", took);
        QVERIFY(took >= 0 && took < 2000);
        QVERIFY(browser.evaluate(QStringLiteral("window.sameDocument === true")).toBool()); // no reload
        // The figures follow; the list keeps the new run marked as new, and the runs it held.
        QVERIFY(browser.waitFor(QStringLiteral("document.querySelector('#stations').textContent.includes('st-live')"), 5000) >= 0);
        QVERIFY(browser.evaluate(QStringLiteral("document.querySelector('#runs tr[data-run-id=\"%1\"]').classList.contains('fresh')").arg(fresh.runId)).toBool());
        QCOMPARE(browser.evaluate(QStringLiteral("document.querySelectorAll('#runs tbody tr[data-run-id]').length")).toInt(), 6);
    }

    // The quality view: each channel's capability as a strip (a click shows its distribution),
    // the drift alarms of a station whose levels fall run by run (a click shows its control
    // chart), and the stations' bias from the golden frames; every station name, here markup,
    // as text.
    void theQualityView()
    {
        Station station;
        {
            ResultStore store;
            QVERIFY(store.openLocal(station.path(QStringLiteral("results.db"))));
            const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-2);
            int number = 0;
            QRandomGenerator random(17);
            for (int i = 0; i < 130; ++i) { // steady for 100 runs, then lower with every test
                const double byte = i < 100 ? 140 : 140 - 0.5 * (i - 100);
                TestSetup setup = planOneSetup(20, 10);
                if (i < 5) // the first runs held to a lower minimum: their channels have two windows
                    setup.limits.thresholds.uMinADCValue = 390;
                TestResult result = wholeTest(setup, [&](int kind, int, QByteArray &bytes) {
                    for (int c = 0; c < bytes.size(); ++c)
                        bytes[c] = char(kind >= 12 ? 100 : int(byte + random.bounded(9.0) - 4.0));
                });
                result.identity.model = QStringLiteral("IRF-65");
                result.identity.sid = QStringLiteral("P-%1").arg(i);
                const QDateTime end = start.addSecs(60 * number++);
                QVERIFY(store.store(RunRecord::create(kMarkupStation, end.addSecs(-20), end, 2, result)));
            }
            for (const QString &name : {kMarkupStation, QStringLiteral("st-2")}) {
                for (int frame = 0; frame < 2; ++frame) {
                    for (int trial = 0; trial < 3; ++trial) {
                        TestResult result = wholeTest(planOneSetup(20, 10), [&](int kind, int f, QByteArray &bytes) {
                            for (int c = 0; c < bytes.size(); ++c)
                                bytes[c] = char(kind >= 12 ? 100 : 150 + 10 * frame + (c + f + trial) % 3);
                        });
                        result.identity.model = QStringLiteral("IRF-65");
                        result.identity.sid = QStringLiteral("GOLD-%1").arg(frame);
                        const QDateTime end = start.addSecs(60 * number++);
                        QVERIFY(store.store(RunRecord::create(name, end.addSecs(-20), end, 2, result)));
                    }
                }
            }
            QVERIFY(GoldenFrames(store).add(QStringLiteral("GOLD-0")));
            QVERIFY(GoldenFrames(store).add(QStringLiteral("GOLD-1")));
        }
        Serve serve;
        const quint16 port = serve.startOnLoopback(station);
        QVERIFY2(port, serve.said().constData());
        HeadlessBrowser browser;
        QVERIFY2(browser.start() && browser.open(QStringLiteral("http://127.0.0.1:%1/#quality").arg(port)), qPrintable(browser.error()));

        QVERIFY(browser.waitFor(QStringLiteral("document.querySelectorAll('#capability-strips rect.channel').length >= 200")) >= 0);
        QVERIFY(browser.evaluate(QStringLiteral("document.querySelectorAll('#capability-worst tbody tr').length === 10")).toBool());
        browser.evaluate(QStringLiteral("document.querySelector('#capability-strips rect.channel')"
                                        ".dispatchEvent(new MouseEvent('click', {bubbles: true}))"));
        QVERIFY(browser.waitFor(QStringLiteral("!!document.querySelector('#channel-distribution')")) >= 0);
        // A channel held to two windows in the range says so, on its strip and under its distribution.
        browser.evaluate(QStringLiteral("[...document.querySelectorAll('#capability-strips rect.channel')]"
                                        ".find(r => r.textContent.includes('2 windows')).dispatchEvent(new MouseEvent('click', {bubbles: true}))"));
        QVERIFY(browser.waitFor(QStringLiteral("(document.querySelector('#capability-channel .two-windows') || {}).textContent"
                                               "?.includes('held to 2 windows')")) >= 0);

        QVERIFY(browser.waitFor(QStringLiteral("document.querySelectorAll('#drift-alarms a.alarm').length > 0")) >= 0);
        const QString alarms = browser.text(QStringLiteral("#drift-alarms"));
        QVERIFY2(alarms.contains(kMarkupStation) && alarms.contains(QStringLiteral("shift")), qPrintable(alarms));
        browser.evaluate(QStringLiteral("document.querySelector('#drift-alarms a.alarm').click()"));
        QVERIFY(browser.waitFor(QStringLiteral("document.querySelectorAll('#control-chart circle.broken').length > 0")) >= 0);
        // The centre and limits carry their values; a point opens its run.
        const QString chart = browser.text(QStringLiteral("#control-chart"));
        QVERIFY2(chart.contains(QRegularExpression(QStringLiteral("centre \\d+\\.\\d"))) && chart.contains(QStringLiteral("+3σ")), qPrintable(chart));
        browser.evaluate(QStringLiteral("document.querySelector('#control-chart a circle.broken')"
                                        ".dispatchEvent(new MouseEvent('click', {bubbles: true}))"));
        QVERIFY(browser.waitFor(QStringLiteral("location.hash.startsWith('#run=') && !document.getElementById('detail').hidden")) >= 0);
        browser.evaluate(QStringLiteral("location.hash = '#quality'"));
        // A chart that cannot be drawn says why, in place of the chart.
        browser.evaluate(QStringLiteral("loadChart({station: 'st-none', model: 'IRF-65', step: 'T1_X_ADC', figure: 'level'})"));
        QVERIFY(browser.waitFor(QStringLiteral("(document.getElementById('chart-missing') || {}).textContent.includes('no runs')")) >= 0);

        QVERIFY(browser.waitFor(QStringLiteral("document.querySelectorAll('#gauge-figures tbody tr').length >= 8")) >= 0);
        const QString stations = browser.text(QStringLiteral("#station-figures"));
        QVERIFY2(stations.contains(kMarkupStation) && stations.contains(QStringLiteral("%")), qPrintable(stations));
        // The golden frames' 12 runs are not in the station's production figures: 130 tests.
        QVERIFY2(browser.evaluate(QStringLiteral("[...document.querySelectorAll('#station-figures tbody tr')].some(r => "
                                                 "r.cells[1].textContent === '130')")).toBool(), qPrintable(stations));
        QVERIFY(browser.evaluate(QStringLiteral("document.querySelectorAll('main img, main script, main b').length === 0 "
                                                "&& window.pwned === undefined")).toBool());
    }

    // An early false alarm that closed, then a real shift while the quality view is open: the
    // shift is an alarm of its own, and reaches the page on the live stream (the table gains an
    // open alarm without a reload).
    void aRealShiftAfterAFalseAlarmIsANewLiveAlarm()
    {
        Station station;
        QRandomGenerator random(23);
        const auto runAt = [&](double byte, int number, const QDateTime &end) {
            TestResult result = wholeTest(planOneSetup(20, 10), [&](int kind, int, QByteArray &bytes) {
                for (int c = 0; c < bytes.size(); ++c)
                    bytes[c] = char(kind >= 12 ? 100 : int(byte + random.bounded(9.0) - 4.0));
            });
            result.identity.model = QStringLiteral("IRF-65");
            result.identity.sid = QStringLiteral("P-%1").arg(number);
            return RunRecord::create(QStringLiteral("st-drift"), end.addSecs(-20), end, 2, result);
        };
        {
            ResultStore store;
            QVERIFY(store.openLocal(station.path(QStringLiteral("results.db"))));
            const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
            for (int i = 0; i < 140; ++i) // steady; one run 8 bytes high; steady again until it closes
                QVERIFY(store.store(runAt(i == 100 ? 148 : 140, i, start.addSecs(60 * i))));
        }
        Serve serve;
        const quint16 port = serve.startOnLoopback(station);
        QVERIFY2(port, serve.said().constData());
        HeadlessBrowser browser;
        QVERIFY2(browser.start() && browser.open(QStringLiteral("http://127.0.0.1:%1/#quality").arg(port)), qPrintable(browser.error()));
        QVERIFY(browser.waitFor(QStringLiteral("document.querySelectorAll('#drift-alarms a.alarm').length > 0")) >= 0);
        const int before = browser.evaluate(QStringLiteral("document.querySelectorAll('#drift-alarms a.alarm').length")).toInt();
        QVERIFY2(browser.evaluate(QStringLiteral("document.querySelectorAll('#drift-alarms span.NG').length")).toInt() == 0, // all closed
                 qPrintable(browser.text(QStringLiteral("#drift-alarms"))));
        browser.evaluate(QStringLiteral("window.sameDocument = true"));
        // The stream's drift events, as the page gets them: each names its alarm.
        browser.evaluate(QStringLiteral("window.driftEvents = []; new EventSource('api/events').addEventListener('drift',"
                                        " m => window.driftEvents.push(JSON.parse(m.data)))"));

        {
            ResultStore store;
            QVERIFY(store.openLocal(station.path(QStringLiteral("results.db"))));
            for (int i = 0; i < 5; ++i)
                QVERIFY(store.store(runAt(148, 200 + i, QDateTime::currentDateTimeUtc())));
        }
        const qint64 took = browser.waitFor(QStringLiteral("document.querySelectorAll('#drift-alarms span.NG').length > 0"), 45000);
        qInfo("the new alarm showed on the page after %lld ms", took);
        QVERIFY(took >= 0);
        // The server asks the alarms again at most every 30 s after new runs: then each new
        // alarm goes out as an event of its own, open, opened by one of the shifted runs.
        QVERIFY(browser.waitFor(QStringLiteral("window.driftEvents.length > 0"), 45000) >= 0);
        QVERIFY(browser.evaluate(QStringLiteral("window.driftEvents.every(a => a.open && a.rule === 'shift' && a.station === 'st-drift')")).toBool());
        QCOMPARE(browser.evaluate(QStringLiteral("new Set(window.driftEvents.map(a => a.runId + a.step + a.figure)).size === window.driftEvents.length")),
                 QJsonValue(true));
        QVERIFY(browser.evaluate(QStringLiteral("window.sameDocument === true")).toBool());
        QVERIFY(browser.evaluate(QStringLiteral("document.querySelectorAll('#drift-alarms a.alarm').length")).toInt() > before);
        QVERIFY(browser.text(QStringLiteral("#drift-alarms")).contains(QStringLiteral("shift")));
    }

    // Debian's Prometheus scrapes the real dashboard over the database the real Marlune filled;
    // the figures come back through Prometheus's own query API.
    void prometheusScrapesTheMetrics()
    {
        const QString prometheus = QStandardPaths::findExecutable(QStringLiteral("prometheus"));
        if (prometheus.isEmpty())
            QSKIP("needs prometheus");
        Serve serve;
        const quint16 port = serve.startOnLoopback(m_station);
        QVERIFY2(port, serve.said().constData());
        const QByteArray exposition = get(port, "/metrics");
        QVERIFY2(exposition.contains("# TYPE marlune_tests_total counter"), exposition.constData());
        QVERIFY2(!exposition.contains("SID-X"), exposition.constData()); // no serial numbers in labels
        // The markup station's name, escaped as the format asks.
        QVERIFY2(exposition.contains("station=\"<script>window.pwned=1</script>st-<b>x</b>\""), exposition.constData());

        QTemporaryDir folder;
        const quint16 web = freeLocalPort();
        Station::writeFile(folder.filePath(QStringLiteral("prometheus.yml")),
                           QStringLiteral("global:\n  scrape_interval: 1s\nscrape_configs:\n  - job_name: marlune\n"
                                          "    static_configs:\n      - targets: ['127.0.0.1:%1']\n").arg(port).toUtf8());
        QProcess server;
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start(prometheus, {QStringLiteral("--config.file=") + folder.filePath(QStringLiteral("prometheus.yml")),
                                  QStringLiteral("--storage.tsdb.path=") + folder.filePath(QStringLiteral("data")),
                                  QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(web)});
        QVERIFY(server.waitForStarted());
        const auto query = [&](const QString &promql) {
            const QByteArray body = get(web, "/api/v1/query?query=" + QUrl::toPercentEncoding(promql));
            const QJsonArray result = QJsonDocument::fromJson(body).object().value(QStringLiteral("data")).toObject()
                                          .value(QStringLiteral("result")).toArray();
            return result.isEmpty() ? QString() : result.first()[QStringLiteral("value")].toArray().at(1).toString();
        };
        // The station's tests (one NG) and the other make's, as the database counts them.
        qint64 tests = 0, ng = 0;
        {
            ResultStore store;
            QVERIFY(store.openLocalForReading(m_station.path(QStringLiteral("results.db"))));
            const std::optional<QList<ResultStore::TestCount>> counts = store.testCounts();
            QVERIFY(counts);
            for (const ResultStore::TestCount &c : *counts) {
                tests += c.tests;
                ng += c.verdict == QLatin1StringView("NG") ? c.tests : 0;
            }
        }
        QVERIFY(tests >= 5 && ng == 1);
        const bool scraped = QTest::qWaitFor([&] { return query(QStringLiteral("sum(marlune_tests_total)")) == QString::number(tests); }, 60000);
        QVERIFY2(scraped, server.readAll().right(2000).constData());
        QCOMPARE(query(QStringLiteral("sum(marlune_tests_total{verdict=\"NG\"})")), QString::number(ng));
        QCOMPARE(query(QStringLiteral("marlune_results_waiting")), QStringLiteral("0"));
        QVERIFY(!query(QStringLiteral("marlune_first_pass_yield_ratio")).isEmpty());
        QVERIFY(!query(QStringLiteral("marlune_drift_alarms_open")).isEmpty());
        server.terminate();
        server.waitForFinished(10000);
    }

    void chineseForAChineseBrowser()
    {
        Serve serve;
        const quint16 port = freeLocalPort();
        QVERIFY(serve.start(m_station, {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port)}));
        HeadlessBrowser browser;
        QVERIFY(browser.start());
        QVERIFY(browser.open(QStringLiteral("http://127.0.0.1:%1/").arg(port), 1366, 768, QStringLiteral("zh-CN,zh")));
        QVERIFY(browser.waitFor(QStringLiteral("document.querySelectorAll('#runs tbody tr[data-run-id]').length > 0")) >= 0);
        QCOMPARE(browser.text(QStringLiteral("#title")), QStringLiteral("Marlune 生产线"));
        QVERIFY(browser.text(QStringLiteral("#stations")).contains(QStringLiteral("直通率")));
    }

    // Beyond loopback: no start without a token; with one, no answer without it, and the page
    // opened with it works (its cookie carries the token on).
    // A page that meets the limit of live pages is refused, and goes live by itself once a
    // place is free.
    void aFullStreamIsTriedAgain()
    {
        Serve serve;
        const quint16 port = freeLocalPort();
        QVERIFY2(serve.start(m_station, {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port),
                                         QStringLiteral("--max-live"), QStringLiteral("1")}),
                 serve.said().constData());
        auto holder = std::make_unique<QTcpSocket>();
        holder->connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(holder->waitForConnected(3000));
        holder->write("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray held;
        QVERIFY(QTest::qWaitFor([&] { held += holder->readAll(); return held.contains(": connected"); }, 5000));
        const QByteArray refused = headOf(port, "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QVERIFY2(refused.startsWith("HTTP/1.1 503") && refused.contains("Retry-After: "), refused.constData());

        HeadlessBrowser browser;
        QVERIFY2(browser.start(), qPrintable(browser.error()));
        QVERIFY2(browser.open(QStringLiteral("http://127.0.0.1:%1/").arg(port)), qPrintable(browser.error()));
        QVERIFY(browser.waitFor(QStringLiteral("document.querySelector('#live').classList.contains('off')")) >= 0);
        QTest::qWait(3000); // refused at least once more
        QVERIFY(browser.evaluate(QStringLiteral("document.querySelector('#live').classList.contains('off')")).toBool());
        holder.reset(); // the place is free
        QVERIFY(browser.waitFor(QStringLiteral("document.querySelector('#live').classList.contains('on')"), 40000) >= 0);
    }

    // Thousands of idle and slow connections do not keep a normal client from its answer; the
    // slow ones are closed after the head time, HTTP/1.0 clients (ab) get their answers and the
    // connection closed, and a name the server does not listen as is refused.
    void slowAndIdleClients()
    {
        Serve serve;
        const quint16 port = serve.startOnLoopback(m_station);
        QVERIFY2(port, serve.said().constData());
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 8192);
        setrlimit(RLIMIT_NOFILE, &limit);
        const int holders = std::min(2000, int(limit.rlim_cur) - 200);
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < holders; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, port);
            if (i % 2 == 0)
                socket->write("GET / HTTP/1.1\r\nHost: 127"); // a head that never ends
            idle.push_back(std::move(socket));
        }
        QVERIFY(QTest::qWaitFor([&] {
            return std::all_of(idle.begin(), idle.end(), [](const auto &s) { return s->state() == QAbstractSocket::ConnectedState; });
        }, 20000));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(statusOf(port, "/api/yield?by=station"), 200);
        qInfo("a normal client's answer with %d idle and slow connections held: %lld ms", holders, clock.elapsed());
        // Each was given the head time from when the server took it; on a busy machine the last
        // are taken a while after the first.
        QVERIFY(QTest::qWaitFor([&] {
            return std::none_of(idle.begin(), idle.end(), [](const auto &s) { return s->state() == QAbstractSocket::ConnectedState; });
        }, 120000));

        QProcess ab;
        ab.start(QStringLiteral("ab"), {QStringLiteral("-q"), QStringLiteral("-n"), QStringLiteral("200"), QStringLiteral("-c"),
                                        QStringLiteral("10"), QStringLiteral("-s"), QStringLiteral("10"),
                                        QStringLiteral("http://127.0.0.1:%1/api/runs?limit=5").arg(port)});
        QVERIFY(ab.waitForFinished(60000));
        const QByteArray said = ab.readAllStandardOutput();
        QVERIFY2(ab.exitCode() == 0 && said.contains("Complete requests:      200") && said.contains("Failed requests:        0"),
                 said.constData());

        const QByteArray rebound = headOf(port, "GET /api/runs HTTP/1.1\r\nHost: attacker.example\r\n\r\n");
        QVERIFY2(rebound.startsWith("HTTP/1.1 421"), rebound.constData());
    }

    void tokenBeyondLoopback()
    {
        const quint16 port = freeLocalPort();
        Serve refused;
        QVERIFY(!refused.start(m_station, {QStringLiteral("--listen"), QStringLiteral("0.0.0.0:%1").arg(port)}));
        QVERIFY(refused.process().state() == QProcess::NotRunning || refused.process().waitForFinished(5000));
        QCOMPARE(refused.process().exitCode(), 2);
        QVERIFY(refused.said().contains("needs --token-file"));

        const QByteArray token = "a-line-token-5f2c9e81b7";
        QVERIFY(Station::writeFile(m_station.path(QStringLiteral("dashboard.token")), token + "\n"));
        QVERIFY(QFile::setPermissions(m_station.path(QStringLiteral("dashboard.token")), QFile::ReadOwner | QFile::WriteOwner));
        Serve serve;
        QVERIFY(serve.start(m_station, {QStringLiteral("--listen"), QStringLiteral("0.0.0.0:%1").arg(port),
                                        QStringLiteral("--token-file"), QStringLiteral("dashboard.token")}));
        QVERIFY(!serve.said().contains(token));
        QCOMPARE(statusOf(port, "/api/yield"), 401);
        QCOMPARE(statusOf(port, "/"), 401);
        HeadlessBrowser browser;
        QVERIFY(browser.start());
        QVERIFY(browser.open(QStringLiteral("http://127.0.0.1:%1/?token=%2").arg(port).arg(QString::fromLatin1(token))));
        QVERIFY(browser.waitFor(QStringLiteral("document.querySelectorAll('#runs tbody tr[data-run-id]').length > 0")) >= 0);
        QVERIFY(browser.waitFor(QStringLiteral("document.querySelector('#live').classList.contains('on')")) >= 0);
        // The token is gone from the address bar once the page is open.
        QCOMPARE(browser.evaluate(QStringLiteral("location.href")).toString(), QStringLiteral("http://127.0.0.1:%1/").arg(port));
    }

    // The central database stops: the page says so; it starts again: the page recovers alone.
    void centralDatabaseGoesAndComesBack()
    {
        PostgresServer postgres;
        QVERIFY2(postgres.start(), qPrintable(postgres.error()));
        QString error;
        ResultStore central;
        QVERIFY(central.openCentral(*CentralAddress::parse(postgres.address())));
        QVERIFY(central.store(foreignRun(QStringLiteral("line-st1"), QStringLiteral("D"), QDateTime::currentDateTimeUtc())));
        Serve serve;
        const quint16 port = freeLocalPort();
        QVERIFY2(serve.start(m_station, {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port)}, postgres.address()),
                 serve.said().constData());
        HeadlessBrowser browser;
        QVERIFY(browser.start());
        QVERIFY(browser.open(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
        QVERIFY(browser.waitFor(QStringLiteral("document.querySelector('#stations').textContent.includes('line-st1')")) >= 0);
        postgres.stop();
        QVERIFY(browser.waitFor(QStringLiteral("!document.querySelector('#banner').hidden"), 15000) >= 0);
        QVERIFY(postgres.start());
        ResultStore again;
        QVERIFY(again.openCentral(*CentralAddress::parse(postgres.address())));
        QVERIFY(again.store(foreignRun(QStringLiteral("line-st2"), QStringLiteral("D"), QDateTime::currentDateTimeUtc())));
        QVERIFY(browser.waitFor(QStringLiteral("document.querySelector('#banner').hidden && "
                                               "document.querySelector('#stations').textContent.includes('line-st2')"), 20000) >= 0);
    }
};

QTEST_GUILESS_MAIN(TestDashboardEndToEnd)
#include "tst_dashboard_e2e.moc"
