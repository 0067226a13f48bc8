/*
 * Looks up a recording's stamp in the tab-separated summary one folder above it.
 */
#include "summaryfile.h"

#include "recordings/recordedtest.h"

#include <QFile>
#include <QFileInfo>

QString recordedVerdict(const QString &dataPath)
{
    const QString stamp = RecordedTest::stampOf(dataPath);
    QFile summary(QFileInfo(dataPath).absolutePath() + QStringLiteral("/../Marlune.txt"));
    if (stamp.isEmpty() || !summary.open(QIODevice::ReadOnly))
        return {};
    QString verdict;
    // The last matching line wins when a stamp repeats. A line with a stamp but no verdict trims
    // to one part and is skipped.
    for (const QByteArray &line : summary.readAll().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split('\t');
        if (parts.size() == 2 && parts[0] == stamp.toLatin1())
            verdict = QString::fromLatin1(parts[1]);
    }
    return verdict;
}
