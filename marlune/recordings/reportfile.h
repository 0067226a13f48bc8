#pragma once

#include "evaluation/testresult.h"

#include <QString>

// The JSON report beside every live test: report/Marlune-<stamp>.json in the working folder,
// written whole or not at all.
namespace reportfile {

QString pathFor(const QString &stamp);

// Writes the result's report; false, with the reason in `error`, when it cannot.
bool write(const TestResult &result, QString *error = nullptr);

// Writes a document whole or not at all (beside it, flushed, then renamed over it) to `path`,
// creating its folder; a full disk is an error, never a shorter file.
bool saveAtomically(const QString &path, const QByteArray &json, QString *error);

} // namespace reportfile
