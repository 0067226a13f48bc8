#pragma once

#include <QList>
#include <QtGlobal>

// The nine result rows of the results view, in their order on screen.
enum class ResultRow : int { T0X, T0Y, T1X, T1Y, T2X, T2Y, AGC, T1XReverse, T1YReverse };
constexpr int kResultRowCount = 9;

// The row of an ADC channel set (0..5).
constexpr ResultRow rowOfAdcKind(int kind)
{
    return static_cast<ResultRow>(kind);
}

// The channel sets a test reads, step by step, for one firmware family.
struct StepPlan
{
    int number = 6;             // 1..6
    QList<quint16> kinds;

    int stepCount() const { return int(kinds.size()); }
    // The steps a test of this plan that reached its end has judged: one per channel set read,
    // except that the command-protocol plan (5) reads each set's baseline (0..5) before its DELTA
    // set (30..35) and judges the two as one step.
    int judgedStepCount() const { return number == 5 ? stepCount() / 2 : stepCount(); }
    int overallMaximum() const { return 20 * stepCount() - 1; }
    // Plans 1 and 3 end with two steps read with the reverse values off.
    bool isReversePlan() const { return number == 1 || number == 3; }

    // The plan of a frame, by its PVN; family-5 frames take the command-protocol plan.
    static StepPlan forDevice(quint16 pvn, bool family5);

    friend bool operator==(const StepPlan &, const StepPlan &) = default;
};

bool isReverseFamily(quint16 pvn);
constexpr bool isAgcKind(int kind)
{
    return kind >= 12 && kind <= 17;
}
