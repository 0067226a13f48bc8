#pragma once

#include "evaluation/testsetup.h"

#include <QString>

// A short, stable name of the limits a test was judged with: the first 12 hex digits of the
// SHA-256 of the limits as the report and the database write them. Equal limits give the same
// version on every station and in every program version that keeps that form; one changed limit
// gives another.
QString limitsVersion(const TestLimits &limits);
// The same, of the limits' stored text (the compact JSON the database keeps).
QString limitsVersionOfText(const QByteArray &compactLimitsJson);
