/*
 * Walks four record folders and deletes files by name pattern, stamp and last write time.
 * Subfolders are not entered, which is what spares report/unstored/.
 */
#include "recordpruning.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace recordpruning {

Pruned prune(const QString &workingFolder, const QDateTime &before, const QSet<QString> &keepStamps)
{
    // Group 2 is the stamp alone, without "-NG", so one kept stamp covers a run's files in all
    // four folders.
    static const QRegularExpression stamped(QStringLiteral("^Marlune(-NG)?-(\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d)\\.(log|dat|delta|json)$"));
    Pruned pruned;
    for (const char *folder : {"log", "NGLog", "data", "report"}) {
        const QDir dir(QDir(workingFolder).filePath(QLatin1StringView(folder)));
        for (const QFileInfo &file : dir.entryInfoList(QDir::Files)) {
            const QRegularExpressionMatch m = stamped.match(file.fileName());
            // A file written exactly at `before` stays.
            if (!m.hasMatch() || keepStamps.contains(m.captured(2)) || file.lastModified() >= before)
                continue;
            if (QFile::remove(file.absoluteFilePath()))
                ++pruned.removed;
            else if (pruned.error.isEmpty())
                pruned.error = QStringLiteral("%1 cannot be removed").arg(file.absoluteFilePath());
        }
    }
    return pruned;
}

} // namespace recordpruning
