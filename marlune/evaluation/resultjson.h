#pragma once

#include "evaluation/testresult.h"

#include <QJsonObject>

#include <expected>
#include <optional>

// The result of a test as the versioned JSON document the report and the judge write.
namespace resultjson {

constexpr int kFormatVersion = 1;

QJsonObject toJson(const TestResult &result);
// The result a report holds, back; none, with the reason, for a document that is no report or
// one written before reports kept every channel's checks.
std::expected<TestResult, QString> fromJson(const QJsonObject &json);

// "inner", "edge", ...: a level window's name in the report's and the database's windows.
QLatin1StringView windowName(LevelWindow window);

// One number per channel of a step: the window that held its level (bits 0-2), noise checked
// (bit 3), level failed (bit 6), failed (bit 7). The report and the results database share it.
int channelCheckCode(const ChannelResult &c);
// Sets the window and the pass flags a code gives.
void applyChannelCheckCode(ChannelResult &c, int code);

// The parts the results database keeps as JSON, and back.
QJsonObject frameJson(const FrameLayout &frame);
QJsonObject limitsJson(const TestLimits &limits);
FrameLayout frameFromJson(const QJsonObject &json);
TestLimits limitsFromJson(const QJsonObject &json);

} // namespace resultjson
