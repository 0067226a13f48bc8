#pragma once

#include "evaluation/testresult.h"

#include <QJsonObject>

// The result of a test as the versioned JSON document the report and the judge write.
namespace resultjson {

constexpr int kFormatVersion = 1;

QJsonObject toJson(const TestResult &result);

} // namespace resultjson
