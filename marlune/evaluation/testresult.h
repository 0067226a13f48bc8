#pragma once

#include "evaluation/stepplan.h"
#include "evaluation/testsetup.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The version of Marlune that writes the records; the judge reads records of this version.
// From the project's version (CMakeLists.txt), which the package carries too.
inline constexpr char kMarluneVersion[] = MARLUNE_VERSION;

// Who the frame is, as its bring-up reports it.
struct FrameIdentity
{
    quint16 vid = 0;
    quint16 pid = 0;
    quint16 pvn = 0;
    QString model; // the product model, or the device name
    QString sid;   // "12345678 - 00009ABC"
    QString fid;   // "QUARTEN - 00001234000AB"
    QString deviceName; // the name the touch library gives the device; empty when not known

    friend bool operator==(const FrameIdentity &, const FrameIdentity &) = default;
};

// Which of the limits held a channel's level.
enum class LevelWindow : quint8 { None, Angle, Inner, Edge, Reverse, Agc, Delta };

// One channel of a finished step: where it sits, what it measured and what it was held against.
struct ChannelResult
{
    quint16 index = 0;
    quint8 board = 0;       // 1-based; 0 beyond every board
    quint16 position = 0;   // 1-based on its board
    quint8 pairBoard = 0;   // the paired channel of a T0 or T2 set; the channel itself otherwise
    quint16 pairPosition = 0;
    quint32 level = 0;      // averaged level; for a DELTA step the DELTA level
    std::optional<quint32> baseline; // DELTA steps: the averaged level of the ADC step before
    quint32 noise = 0;      // highest minus lowest level over the step
    std::optional<quint32> minimum; // the level window the channel was held to; none: not checked
    std::optional<quint32> maximum;
    std::optional<quint32> noiseMaximum; // none: noise not checked
    LevelWindow window = LevelWindow::None;
    bool pass = true;       // level and noise within their limits
    bool levelPass = true;  // the level (and a DELTA step's baseline) within its window
    bool noisePass = true;  // the noise within its limit

    // "(1-018 : 1-018)", as the NG lines write it.
    QString label() const { return boardLabel(board, position, pairBoard, pairPosition); }
    static QString boardLabel(int board, int position, int pairBoard, int pairPosition);

    friend bool operator==(const ChannelResult &, const ChannelResult &) = default;
};

struct StepResult
{
    int channelSet = 0;    // 0..35
    QString title;         // as the step's row shows it: "T1_X_ADC_REVERSE" for a reverse step
    int frames = 0;
    std::optional<bool> pass; // none: the step is not judged on its own (checks off, or no row)
    QList<ChannelResult> channels;

    friend bool operator==(const StepResult &, const StepResult &) = default;
};

enum class TestEnding { Running, Finished, Stopped, FrameRemoved };
QString endingName(TestEnding ending);

// The whole of one test: who, with which plan and limits, every step, the verdict and how the
// test ended. The report, the judge and the results store all take this one value.
struct TestResult
{
    FrameIdentity identity;
    QString stamp;          // the run stamp of the record files
    QString programVersion;
    StepPlan plan;
    TestSetup setup;
    QList<StepResult> steps;
    QStringList ngLines;    // every failing channel's line, as the NG log holds them
    std::optional<bool> verdict; // none: the test did not reach its end
    TestEnding ending = TestEnding::Running;

    friend bool operator==(const TestResult &, const TestResult &) = default;
};

class QDebug;
// A line or two for test failures and logs: who, the verdict and the failing channels.
QDebug operator<<(QDebug debug, const ChannelResult &channel);
QDebug operator<<(QDebug debug, const StepResult &step);
QDebug operator<<(QDebug debug, const TestResult &result);
