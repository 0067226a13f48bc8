#pragma once

#include "evaluation/testresult.h"

#include <QString>

#include <expected>

// The JSON report beside every live test: report/Marlune-<stamp>.json in the working folder,
// written whole or not at all.
namespace reportfile {

QString pathFor(const QString &stamp);

// Writes the result's report, or says why it cannot.
std::expected<void, QString> write(const TestResult &result);

// Writes a document whole or not at all (beside it, flushed, then renamed over it) to `path`,
// creating its folder; a full disk is an error, never a shorter file.
std::expected<void, QString> saveAtomically(const QString &path, const QByteArray &json);

} // namespace reportfile
