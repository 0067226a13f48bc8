#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>


namespace kelvane {

constexpr int kChannelSets = 36;
constexpr int kTValueCount = 72;

// Nominal bytes of one channel set: one per channel; a shorter list repeats its last value.
struct LevelPattern
{
    QList<uint8_t> nominal;
    uint8_t at(int channel) const;
};

// A defect on one channel of one channel set.
struct ChannelDefect
{
    int fixedLevel = -1; // 0..255: the channel always reads this byte
    int extraNoise = 0;  // further +- amplitude in bytes
};

// Raw frames recorded by Marlune in its data file, played back per channel set.
struct Replay
{
    std::array<QList<QByteArray>, kChannelSets> frames;
    bool isEmpty() const;
    // Parses a data file; unknown or malformed blocks are skipped.
    static Replay parse(const QByteArray &dataFile);
};

// Everything about one simulated frame.
struct FrameDescription
{
    // Identity.
    int32_t kind = 1;
    uint16_t vid = 0x1FF7;
    uint16_t pid = 0x0F0B;
    uint16_t pvn = 0x4322;
    QByteArray deviceName = "IR Touch Device K73PV";
    QByteArray model = "K73PV-65";         // empty: GetProductModel fails
    uint32_t sidFirst = 0x12345678;
    uint16_t sidSecond = 0x9ABC;
    uint16_t fidFirst = 0x1234;
    uint16_t fidSecond = 0x00AB;
    uint16_t fidFamily = 2;
    uint8_t maxPoints = 10;

    // Geometry and firmware state.
    uint16_t xChannels = 200;
    uint16_t yChannels = 100;
    int countPolls = 0;                     // polls that report 0 before a count is ready
    uint8_t xInterval = 4;
    uint8_t yInterval = 4;
    std::array<int8_t, 5> edge{10, 10, 10, 10, 20};
    std::array<int32_t, kTValueCount> tValues{};
    QByteArray configBlock;                 // as the configuration commands return it
    bool fMode = false;
    uint8_t burnState = 3;
    uint32_t bufferTotal = 4096;
    uint32_t bufferLength = 1024;

    // Levels.
    uint32_t seed = 1;
    int noise = 2;                          // +- bytes around the nominal level
    std::array<LevelPattern, kChannelSets> levels;
    std::array<LevelPattern, kChannelSets> levelsTonOff; // T1/T0/T2 while Ton is off
    QHash<int, ChannelDefect> defects;      // key: channel set * 65536 + channel
    Replay replay;

    // Faults.
    int emptyEvery = 0;                     // every Nth chunk read returns nothing
    int emptyBurstStart = 0;                // chunk reads numbered from 1
    int emptyBurstCount = 0;
    int commandFailures = 0;                // each command fails this often before it succeeds
    int oversizedEvery = 0;                 // every Nth chunk read claims more bytes than asked
    bool failInfo = false;
    bool failDetail = false;
    bool failStart = false;

    bool isFamily2() const { return pvn >= 0x2000 && pvn <= 0x2FFF; }
    bool isFamily5() const { return pvn >= 0x5000 && pvn <= 0x5FFF; }
    uint16_t channels(int channelSet) const { return channelSet % 2 ? yChannels : xChannels; }
    const ChannelDefect *defect(int channelSet, int channel) const;
};

// The link and the frames on it.
struct LinkDescription
{
    int connected = 1;                      // frames connected at start
    double chunkLatencyMs = 0;              // each chunk read or raw-data command
    double commandLatencyMs = 0;            // each other vendor command
    QList<FrameDescription> frames{FrameDescription{}};

    // Reads a description; keys not given keep their defaults. A missing file gives a link
    // with no frame connected.
    static LinkDescription load(const QString &path);
    // The file named by KELVANE_FRAME, else kelvane-frame.ini in the current folder.
    static QString defaultPath();
};

// The channel-set names, "T0_X_ADC" ... "T2_Y_DELTA".
QString channelSetName(int channelSet);
int channelSetFromName(const QString &name); // -1 when unknown

} // namespace kelvane
