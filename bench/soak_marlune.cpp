// A soak of Marlune against the simulated frame, in two halves.
//
// Re-testing: one Marlune, put together as start-up does with the real worker and the
// simulated library, tests the same frame again and again: after each verdict the operator
// presses Start again. Every 100 tests it prints its resident memory and open descriptors, and
// at the end the growth per 1,000 tests after the first 100.
//
// Pulled cables: the station's Marlune runs whole unattended tests, and the frame is unplugged
// at a random moment of each. It counts the runs that did not end within five seconds of the
// unplug, and the record files that are not well-formed.
//
//   soak_marlune [minutes of re-testing, default 10] [minutes of pulled cables, default 10]
//                [frame description for re-testing, default frames/defective-4322.ini]
#include "control/marlune.h"
#include "control/pacing.h"
#include "device/touchlibrary.h"
#include "evaluation/view/tabtext.h"
#include "panels/maintabwidget.h"
#include "panels/tabpanel.h"
#include "startup/appcontext.h"
#include "startup/startupobjects.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <QXmlStreamReader>

#include <malloc.h>

namespace {

const QString kStation = QStringLiteral(STATION_DIR);

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).simplified().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Bytes the program holds on its heap, as against the pages it keeps resident.
qint64 heapInUseKiB()
{
    return qint64(mallinfo2().uordblks / 1024);
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

// --- Re-testing one Marlune -------------------------------------------------------------

int soakRetesting(double minutes, const QString &frame)
{
    QTemporaryDir station;
    QDir::setCurrent(station.path());
    qputenv("KELVANE_SOCKET", QFile::encodeName(station.filePath(QStringLiteral("ctl.sock"))));
    touchlib::setLibraryPath(kStation + QStringLiteral("/libKelvane.so"));
    QLibrary library(kStation + QStringLiteral("/libKelvane.so"));
    const auto describe = reinterpret_cast<decltype(&::KelvaneSimulatorLoad)>(library.resolve("KelvaneSimulatorLoad"));
    if (!describe || describe(QFile::encodeName(kStation + QLatin1Char('/') + frame).constData()) == 0) {
        out() << "cannot describe the frame " << frame << Qt::endl;
        return 2;
    }
    setPauseFunction([](int) {}); // the frame is simulated: its settling pauses are skipped

    auto *context = new AppContext;
    buildStartUpObjects(context);
    context->tabWidget->show();
    TabText *view = context->resultsView;
    QToolButton *start = context->textPanel->startButton();
    // A pass would start the drawing test: here it only counts.
    QObject::disconnect(view, &TabText::btnDrawClicked, nullptr, nullptr);

    int tests = 0, passes = 0;
    qint64 baseKiB = -1;
    qint64 baseHeapKiB = -1;
    struct Report
    {
        int tests = 0;
        qint64 residentKiB = 0;
        qint64 heapKiB = 0;
        int descriptors = 0;
    } last;
    int baseDescriptors = -1;
    QElapsedTimer clock;
    clock.start();
    const qint64 until = qint64(minutes * 60000);

    // The operator presses Start once the button offers it again.
    QTimer operatorHand;
    operatorHand.setInterval(5);
    QObject::connect(&operatorHand, &QTimer::timeout, [&] {
        if (start->isEnabled() && start->text() == TabPanel::tr("Start (Enter)") && !context->mainTestRunning) {
            operatorHand.stop();
            start->click();
        }
    });
    QObject::connect(view, &TabText::verdictReported, [&](bool pass) {
        ++tests;
        passes += pass;
        if (tests % 100 == 0) {
            const qint64 kib = residentKiB();
            const qint64 heap = heapInUseKiB();
            const int fds = openDescriptors();
            if (tests == 100) {
                baseKiB = kib;
                baseHeapKiB = heap;
                baseDescriptors = fds;
            }
            last = {tests, kib, heap, fds};
            out() << QString::asprintf("re-testing: %6d tests  %6.1f s  resident %7lld KiB  heap in use %7lld KiB  "
                                       "descriptors %3d",
                                       tests, clock.elapsed() / 1000.0, kib, heap, fds)
                  << Qt::endl;
        }
        if (clock.elapsed() >= until)
            QCoreApplication::quit();
        else
            operatorHand.start();
    });
    operatorHand.start();
    QCoreApplication::exec();

    out() << QString::asprintf("re-testing: %d tests (%d PASS) in %.0f s, %.1f tests/s", tests, passes,
                               clock.elapsed() / 1000.0, tests * 1000.0 / std::max<qint64>(clock.elapsed(), 1))
          << Qt::endl;
    if (last.tests > 100) {
        const double per1000 = 1000.0 / (last.tests - 100);
        out() << QString::asprintf("re-testing: growth from test 100 to test %d, per 1,000 tests: resident %.1f KiB, "
                                   "heap in use %.1f KiB; descriptors %d then %d",
                                   last.tests, double(last.residentKiB - baseKiB) * per1000,
                                   double(last.heapKiB - baseHeapKiB) * per1000, baseDescriptors, last.descriptors)
              << Qt::endl;
    }
    context->mainWindow->OnMainExitClicked();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    setPauseFunction({});
    return 0;
}

// --- Whole unattended tests with a pulled cable -----------------------------------------

// Every record of a log or NG log ends with CR LF LF.
bool wellFormedLog(const QByteArray &bytes)
{
    return bytes.isEmpty() || bytes.endsWith("\r\n\n");
}

// A data file is a sequence of "NAME\r\nvalue value ... \r\n\n" records.
bool wellFormedData(const QByteArray &bytes)
{
    static const QRegularExpression record(QStringLiteral("\\A(?:[A-Z0-9_]+\\r\\n(?:\\d+ )*\\r\\n\\n)*\\z"));
    return record.match(QString::fromLatin1(bytes)).hasMatch();
}

// The summary: finished lines "stamp\t...PASS|NG\r\n"; a test ended without a verdict leaves
// its stamp and tab only, and the next test's stamp follows on the same line.
bool wellFormedSummary(const QByteArray &bytes)
{
    static const QRegularExpression summary(
        QStringLiteral("\\A(?:(?:\\d{4}(?:-\\d\\d){5}\\t)+(?:PASS|NG)\\r\\n)*(?:\\d{4}(?:-\\d\\d){5}\\t)*\\z"));
    return summary.match(QString::fromLatin1(bytes)).hasMatch();
}

bool wellFormedSettings(const QByteArray &bytes)
{
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd())
        xml.readNext();
    return !xml.hasError() && bytes.contains("</");
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int soakPulledCables(double minutes)
{
    QTemporaryDir station;
    for (const char *file : {"Marlune", "libKelvane.so", "kelvane-ctl"})
        QFile::copy(kStation + QLatin1Char('/') + QLatin1StringView(file), station.filePath(QLatin1StringView(file)));
    QFile::link(kStation + QStringLiteral("/frames"), station.filePath(QStringLiteral("frames")));
    QDir(station.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(station.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KELVANE_FRAME"), QStringLiteral("frames/demo-4322.ini"));
    env.insert(QStringLiteral("KELVANE_SOCKET"), station.filePath(QStringLiteral("ctl.sock")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), station.filePath(QStringLiteral("runtime")));
    env.remove(QStringLiteral("DISPLAY"));

    QElapsedTimer clock;
    clock.start();
    int runs = 0, unplugged = 0, hung = 0, malformed = 0, crashed = 0;
    qint64 slowestExitMs = 0;
    QSet<QString> checked;
    const auto check = [&](const QString &relative, bool (*wellFormed)(const QByteArray &)) {
        if (!wellFormed(readAll(station.filePath(relative)))) {
            ++malformed;
            out() << "pulled cables: malformed " << relative << Qt::endl;
        }
    };
    while (clock.elapsed() < qint64(minutes * 60000)) {
        QProcess marlune;
        marlune.setWorkingDirectory(station.path());
        marlune.setProcessEnvironment(env);
        marlune.setStandardOutputFile(QProcess::nullDevice());
        marlune.setStandardErrorFile(QProcess::nullDevice());
        marlune.start(station.filePath(QStringLiteral("Marlune")),
                      {QStringLiteral("--unattended"), QStringLiteral("-platform"), QStringLiteral("offscreen")});
        if (!marlune.waitForStarted(5000))
            break;
        ++runs;
        const int moment = QRandomGenerator::global()->bounded(3500);
        if (!marlune.waitForFinished(moment)) {
            QProcess ctl;
            ctl.setProcessEnvironment(env);
            ctl.start(station.filePath(QStringLiteral("kelvane-ctl")), {QStringLiteral("unplug")});
            ctl.waitForFinished(5000);
            QElapsedTimer exiting;
            exiting.start();
            const bool pulled = ctl.exitCode() == 0; // else the library was not loaded yet
            unplugged += pulled;
            if (!marlune.waitForFinished(5000)) {
                ++hung;
                marlune.kill();
                marlune.waitForFinished(5000);
            }
            if (pulled)
                slowestExitMs = std::max(slowestExitMs, exiting.elapsed());
        }
        if (marlune.exitStatus() != QProcess::NormalExit)
            ++crashed;

        for (const auto &[folder, wellFormed] : {std::pair{QStringLiteral("log"), &wellFormedLog},
                                                 std::pair{QStringLiteral("NGLog"), &wellFormedLog},
                                                 std::pair{QStringLiteral("data"), &wellFormedData}}) {
            for (const QString &name : QDir(station.filePath(folder)).entryList(QDir::Files)) {
                const QString relative = folder + QLatin1Char('/') + name;
                if (!checked.contains(relative)) {
                    checked.insert(relative);
                    check(relative, wellFormed);
                }
            }
        }
        check(QStringLiteral("Marlune.txt"), &wellFormedSummary);
        check(QStringLiteral("Marlune.xml"), &wellFormedSettings);
        if (runs % 50 == 0)
            out() << QString::asprintf("pulled cables: %4d runs  %6.1f s  malformed %d  hung %d", runs,
                                       clock.elapsed() / 1000.0, malformed, hung)
                  << Qt::endl;
    }
    out() << QString::asprintf("pulled cables: %d runs in %.0f s, %d unplugged during the run, slowest end %lld ms "
                               "after the unplug; %d did not end within 5 s, %d crashed, %d malformed record files "
                               "(of %lld files and %d summary and settings checks)",
                               runs, clock.elapsed() / 1000.0, unplugged, slowestExitMs, hung, crashed, malformed,
                               qint64(checked.size()), 2 * runs)
          << Qt::endl;
    return hung + crashed + malformed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double retestMinutes = argc > 1 ? QByteArray(argv[1]).toDouble() : 10.0;
    const double unplugMinutes = argc > 2 ? QByteArray(argv[2]).toDouble() : 10.0;
    const QString frame = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("frames/defective-4322.ini");
    const QString startFolder = QDir::currentPath();
    int result = 0;
    if (retestMinutes > 0)
        result |= soakRetesting(retestMinutes, frame);
    QDir::setCurrent(startFolder);
    if (unplugMinutes > 0)
        result |= soakPulledCables(unplugMinutes);
    return result;
}
