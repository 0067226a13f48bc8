#include "reportfile.h"

#include "evaluation/resultjson.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

namespace reportfile {

QString pathFor(const QString &stamp)
{
    return QStringLiteral("report/Marlune-%1.json").arg(stamp);
}

bool saveAtomically(const QString &path, const QByteArray &json, QString *error)
{
    const auto fail = [&](const QString &reason) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, reason);
        return false;
    };
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return fail(QStringLiteral("cannot create its folder"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    file.write(json);
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

bool write(const TestResult &result, QString *error)
{
    return saveAtomically(pathFor(result.stamp), QJsonDocument(resultjson::toJson(result)).toJson(QJsonDocument::Compact),
                    error);
}

} // namespace reportfile
