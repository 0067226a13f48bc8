/*
 * Names a set of limits by hashing its compact JSON, so renaming a key in limitsJson changes the
 * version even for equal values.
 */
#include "limitsversion.h"

#include "evaluation/resultjson.h"

#include <QCryptographicHash>
#include <QJsonDocument>

QString limitsVersionOfText(const QByteArray &compactLimitsJson)
{
    return QString::fromLatin1(QCryptographicHash::hash(compactLimitsJson, QCryptographicHash::Sha256).toHex().left(12));
}

QString limitsVersion(const TestLimits &limits)
{
    return limitsVersionOfText(QJsonDocument(resultjson::limitsJson(limits)).toJson(QJsonDocument::Compact));
}
