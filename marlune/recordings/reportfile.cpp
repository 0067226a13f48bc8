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

bool saveAtomically(const QString &path, const QByteArray &json, QString *error)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = QStringLiteral("%1: cannot create its folder").arg(path);
        return false;
    }
    return durablefile::write(path, json, error);
}

bool write(const TestResult &result, QString *error)
{
    return saveAtomically(pathFor(result.stamp), QJsonDocument(resultjson::toJson(result)).toJson(QJsonDocument::Compact),
                    error);
}

} // namespace reportfile
