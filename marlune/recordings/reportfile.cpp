/*
 * Turns a test result into compact JSON and stores it under a path built from the run's stamp,
 * relative to the working folder.
 */
#include "reportfile.h"

#include "evaluation/resultjson.h"
#include "files/durablefile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

namespace reportfile {

QString pathFor(const QString &stamp)
{
    return QStringLiteral("report/Marlune-%1.json").arg(stamp);
}

std::expected<void, QString> saveAtomically(const QString &path, const QByteArray &json)
{
    // mkpath also succeeds when the folder already exists, so only a folder that cannot be made
    // stops here.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return std::unexpected(QStringLiteral("%1: cannot create its folder").arg(path));
    return durablefile::write(path, json);
}

std::expected<void, QString> write(const TestResult &result)
{
    return saveAtomically(pathFor(result.stamp), QJsonDocument(resultjson::toJson(result)).toJson(QJsonDocument::Compact));
}

} // namespace reportfile
