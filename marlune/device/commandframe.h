#pragma once

#include "kelvane.h"

#include <array>
#include <cstdint>

// A 72-byte vendor command or reply. A command starts as zeros with byte 2 set to 1, the
// group in byte 9, the sub-command in byte 10 and parameters from byte 11.
struct CommandFrame
{
    static constexpr int kSize = KELVANE_COMMAND_SIZE;
    std::array<uint8_t, kSize> bytes{};

    static CommandFrame command(uint8_t group, uint8_t sub)
    {
        CommandFrame frame;
        frame.bytes[2] = 1;
        frame.bytes[9] = group;
        frame.bytes[10] = sub;
        return frame;
    }

    uint8_t &operator[](int i) { return bytes[size_t(i)]; }
    uint8_t operator[](int i) const { return bytes[size_t(i)]; }
    uint8_t *data() { return bytes.data(); }
    const uint8_t *data() const { return bytes.data(); }

    // A reply answers a command when its byte 8 is 0xFC, byte 9 repeats the group and byte 10
    // is the sub-command with bit 7 set.
    bool answers(const CommandFrame &command) const
    {
        return bytes[8] == 0xFC && bytes[9] == command[9] && bytes[10] == (command[10] | 0x80);
    }
};

// Command groups and sub-commands.
namespace commands {
constexpr uint8_t kFModeGroup = 0xA8, kFModeSub = 0x0C;
constexpr uint8_t kStateGroup = 0xA5;
constexpr uint8_t kBurnStateSub = 0x06, kIntervalsSub = 0x09, kRawDataSub = 0x01;
constexpr uint8_t kConfigGroup = 0xAC, kConfigSub = 0x01;
constexpr int kMaxConfigChunk = 58;
constexpr int kRawDataCountByte = 16;
constexpr int kRawDataFirstByte = 17;
constexpr int kMaxRawDataCount = CommandFrame::kSize - kRawDataFirstByte; // 55
} // namespace commands

// Sends a command; true when the library reports success and the reply answers the command.
bool sendCommand(TouchDeviceRecord *device, const CommandFrame &command, CommandFrame &reply);
