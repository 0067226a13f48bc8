#include "reportimport.h"

#include "results/resultstore.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSqlQuery>

namespace {

// Reports are small; a file far larger is none.
constexpr qint64 kLargestReport = 16 * 1024 * 1024;
constexpr qint64 kHeadOfReport = 64 * 1024;

// The run id written in a report, found without parsing the whole document: the top-level
// key "runId" (a key, not text inside a value), then its string, with any white space JSON
// allows around the colon. Every report is read again at each start, so only a report missing
// from the database is parsed whole.
QString runIdIn(const QByteArray &bytes)
{
    static const QByteArray key = QByteArrayLiteral("\"runId\"");
    const auto skipSpace = [&bytes](qsizetype at) {
        while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\n' || bytes[at] == '\r'))
            ++at;
        return at;
    };
    for (qsizetype at = bytes.indexOf(key); at >= 0; at = bytes.indexOf(key, at + 1)) {
        if (at > 0 && bytes[at - 1] == '\\')
            continue; // inside a string
        qsizetype p = skipSpace(at + key.size());
        if (p >= bytes.size() || bytes[p] != ':')
            continue;
        p = skipSpace(p + 1);
        if (p >= bytes.size() || bytes[p] != '"')
            continue;
        const qsizetype end = bytes.indexOf('"', p + 1);
        if (end < 0 || end - p - 1 > 64)
            return {};
        return QString::fromLatin1(bytes.mid(p + 1, end - p - 1));
    }
    return {};
}

} // namespace

ReportImport::Outcome ReportImport::importMissing(ResultStore &store, const QString &workingFolder, bool queue, const WorkProgress &progress)
{
    Outcome outcome;
    const QDir folder(workingFolder);
    QStringList files;
    for (const char *sub : {"report", kUnstoredFolder}) {
        const QDir dir(folder.filePath(QLatin1StringView(sub)));
        for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
            files << dir.filePath(name);
    }
    outcome.reports = int(files.size());
    for (const QString &path : files) {
        if (progress.stop()) {
            outcome.stopped = true;
            break;
        }
        progress.tell(outcome.looked, files.size());
        ++outcome.looked; // counted as it is begun: every way on from here ends this report
        const bool unstoredCopy = path.contains(QLatin1StringView(kUnstoredFolder));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            outcome.skipped << QStringLiteral("%1: %2").arg(path, file.errorString());
            continue;
        }
        // The run id comes before the steps (the document's keys are in order): a report
        // already stored is known by its first bytes, and only a missing one is read whole.
        QByteArray bytes = file.read(kHeadOfReport);
        QString id = runIdIn(bytes);
        if (id.isEmpty() && !file.atEnd()) { // many NG lines before it: the whole report
            bytes += file.read(kLargestReport + 1 - bytes.size());
            id = runIdIn(bytes);
        }
        if (id.isEmpty()) {
            // Either a report from before reports named their run, or no whole report at all.
            QJsonParseError error{};
            QJsonDocument::fromJson(bytes, &error);
            if (error.error == QJsonParseError::NoError)
                ++outcome.withoutRunId;
            else
                outcome.skipped << QStringLiteral("%1: not a whole report (%2 at byte %3)").arg(path, error.errorString()).arg(error.offset);
            continue;
        }
        {
            const std::optional<QList<ResultStore::RunSummary>> known = store.runSummary(id);
            if (!known) {
                outcome.error = store.error();
                return outcome;
            }
            if (!known->isEmpty()) {
                ++outcome.present;
                if (unstoredCopy)
                    QFile::remove(path);
                continue;
            }
            // A run pruned here reached the central database whole: its report stays a record
            // file, never a run to store and send again.
            const std::optional<bool> pruned = store.wasPruned(id);
            if (!pruned) {
                outcome.error = store.error();
                return outcome;
            }
            if (*pruned) {
                ++outcome.pruned;
                continue;
            }
        }
        if (!file.atEnd())
            bytes += file.read(kLargestReport + 1 - bytes.size());
        if (bytes.size() > kLargestReport) {
            outcome.skipped << QStringLiteral("%1: larger than any report").arg(path);
            continue;
        }
        const auto run = RunRecord::fromJson(QJsonDocument::fromJson(bytes).object());
        if (!run) {
            outcome.skipped << QStringLiteral("%1: %2").arg(path, run.error());
            continue;
        }
        if (run->runId != id) {
            outcome.skipped << QStringLiteral("%1: names run %2 twice over").arg(path, id);
            continue;
        }
        if (!store.store(*run, queue)) {
            outcome.error = store.error();
            return outcome;
        }
        ++outcome.stored;
        if (unstoredCopy)
            QFile::remove(path);
    }
    progress.tell(outcome.looked, files.size());
    return outcome;
}
