#pragma once

#include "evaluation/testresult.h"

#include <QJsonObject>

// The result of a test as the versioned JSON document the report and the judge write.
namespace resultjson {

constexpr int kFormatVersion = 1;

QJsonObject toJson(const TestResult &result);

// The parts the results database keeps as JSON, and back.
QJsonObject frameJson(const FrameLayout &frame);
QJsonObject limitsJson(const TestLimits &limits);
FrameLayout frameFromJson(const QJsonObject &json);
TestLimits limitsFromJson(const QJsonObject &json);

} // namespace resultjson
