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

// The run id written in a report, found without reading the whole document.
QString runIdIn(const QByteArray &bytes)
{
    static const QByteArray key = QByteArrayLiteral("\"runId\":\"");
    const qsizetype at = bytes.indexOf(key);
    if (at < 0)
        return {};
    const qsizetype start = at + key.size();
    const qsizetype end = bytes.indexOf('"', start);
    return end < 0 || end - start > 64 ? QString() : QString::fromLatin1(bytes.mid(start, end - start));
}

} // namespace

ReportImport::Outcome ReportImport::importMissing(ResultStore &store, const QString &workingFolder, bool queue)
{
    Outcome outcome;
    const QDir folder(workingFolder);
    QStringList files;
    for (const char *sub : {"report", kUnstoredFolder}) {
        const QDir dir(folder.filePath(QLatin1StringView(sub)));
        for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
            files << dir.filePath(name);
    }
    for (const QString &path : files) {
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
            ++outcome.withoutRunId;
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
        }
        if (!file.atEnd())
            bytes += file.read(kLargestReport + 1 - bytes.size());
        if (bytes.size() > kLargestReport) {
            outcome.skipped << QStringLiteral("%1: larger than any report").arg(path);
            continue;
        }
        QString why;
        const std::optional<RunRecord> run = RunRecord::fromJson(QJsonDocument::fromJson(bytes).object(), &why);
        if (!run) {
            outcome.skipped << QStringLiteral("%1: %2").arg(path, why);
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
    return outcome;
}
