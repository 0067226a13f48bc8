/*
 * Answers the touch library's calls from one process-wide object and logs them there. The lambdas
 * in api() capture nothing, so they reach that object through get(). A test calls reset(), sets
 * the answers it wants, binds api(), runs the code under test and then reads chunks, commands and
 * calls. The mutex guards those three lists while they are written.
 */
#pragma once
// A touch library made of plain functions, bound in place of libKelvane.so, that records what
// Marlune asks of it and answers as a test sets it up.

#include "device/touchlibrary.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

#include <array>
#include <cstring>
#include <functional>

struct FakeLibrary
{
    // The arguments of one TestGetBuf call, kept as asked even when chunkCount then grants fewer
    // bytes.
    struct Chunk
    {
        int set, offset, length;
    };

    // What the library answers.
    int32_t deviceCount = 1;
    uint16_t pvn = 0x4322;
    uint16_t xTotal = 200, yTotal = 100;
    std::array<int8_t, 5> edge{10, 10, 10, 10, 20};
    std::array<int32_t, 72> tValues{};
    // Bytes placed per TestGetBuf call (returned count), by call number from 0; default: all asked.
    std::function<int(int call, int length)> chunkCount;
    // Answer to a command: fills the reply and returns the library's result.
    std::function<uint8_t(const uint8_t *command, uint8_t *reply)> answer;
    QByteArray model; // GetProductModel's text; empty: it fails

    // What was asked.
    QMutex mutex;
    QList<Chunk> chunks;
    QList<QByteArray> commands;
    // TestGetBuf and SendCmdTouchDev add nothing here, as they log to chunks and commands, so the
    // order between the three lists is not kept.
    QStringList calls;

    static FakeLibrary &get()
    {
        static FakeLibrary library;
        return library;
    }

    // Repeats the initial values above field by field, since a QMutex cannot be assigned. A new
    // field needs its line here too, or its value carries over into the next test.
    static void reset()
    {
        FakeLibrary &f = get();
        QMutexLocker lock(&f.mutex);
        f.deviceCount = 1;
        f.pvn = 0x4322;
        f.xTotal = 200;
        f.yTotal = 100;
        f.edge = {10, 10, 10, 10, 20};
        f.tValues.fill(0);
        f.chunkCount = nullptr;
        f.answer = nullptr;
        f.model.clear();
        f.chunks.clear();
        f.commands.clear();
        f.calls.clear();
    }

    // Takes the mutex, which is not recursive, so a caller must not already hold it.
    static void note(const char *call)
    {
        QMutexLocker lock(&get().mutex);
        get().calls << QString::fromLatin1(call);
    }

    static touchlib::Api api()
    {
        touchlib::Api a;
        a.GetTouchDevCount = [] { note("GetTouchDevCount"); return get().deviceCount; };
        a.GetTouchDevInfo = [](TouchDeviceRecord *d, int32_t n) {
            note("GetTouchDevInfo");
            // Fills as many records as the caller asks for, whatever deviceCount says, and leaves
            // their other fields as they came.
            for (int i = 0; i < n; ++i) {
                d[i].kind = 1;
                d[i].pvn = get().pvn;
            }
            return n;
        };
        a.GetXTotal = [](TouchDeviceRecord *) { note("GetXTotal"); return get().xTotal; };
        a.GetYTotal = [](TouchDeviceRecord *) { note("GetYTotal"); return get().yTotal; };
        a.GetEdgeADC = [](TouchDeviceRecord *, int8_t *e) {
            note("GetEdgeADC");
            std::memcpy(e, get().edge.data(), 5);
            return uint8_t(1);
        };
        a.GetTotalTValue = [](TouchDeviceRecord *, int32_t *t) {
            note("GetTotalTValue");
            std::memcpy(t, get().tValues.data(), sizeof get().tValues);
            return uint8_t(1);
        };
        a.SetTonEnable = [](TouchDeviceRecord *, uint8_t on) {
            note(on ? "SetTonEnable 1" : "SetTonEnable 0");
            return uint8_t(1);
        };
        a.EnableTouch = [](TouchDeviceRecord *) { note("EnableTouch"); return uint8_t(1); };
        a.DisableTouch = [](TouchDeviceRecord *) { note("DisableTouch"); return uint8_t(1); };
        a.SetSignalInit = [](TouchDeviceRecord *) { note("SetSignalInit"); return uint8_t(1); };
        a.GetProductModel = [](TouchDeviceRecord *, char *buffer) {
            note("GetProductModel");
            const QByteArray &model = get().model;
            // The extra byte is the terminating NUL, which QByteArray keeps even when empty, so a
            // failing call still leaves an empty string in the buffer.
            std::memcpy(buffer, model.constData(), size_t(model.size()) + 1);
            return uint16_t(model.isEmpty() ? 0 : 1);
        };
        a.TestGetBuf = [](TouchDeviceRecord *, uint8_t *buffer, uint8_t set, uint16_t offset, uint16_t length) {
            FakeLibrary &f = get();
            int call = 0;
            {
                QMutexLocker lock(&f.mutex);
                // The size before appending is this call's number, so the first call after reset()
                // is 0.
                call = int(f.chunks.size());
                f.chunks.append({set, offset, length});
            }
            // Runs with the mutex released, so a test's function may itself use helpers that lock
            // it, such as commandNames().
            const int n = f.chunkCount ? f.chunkCount(call, length) : length;
            // The bytes follow the offset modulo 256: offset 250 and length 10 give 250 to 255,
            // then 0 to 3. Writing stops at length even if chunkCount returns more, but the
            // returned count stays as given.
            for (int i = 0; i < std::min<int>(n, length); ++i)
                buffer[i] = uint8_t(offset + i);
            return uint16_t(n);
        };
        a.SendCmdTouchDev = [](TouchDeviceRecord *, const uint8_t *command, uint8_t *reply) {
            FakeLibrary &f = get();
            {
                QMutexLocker lock(&f.mutex);
                f.commands.append(QByteArray(reinterpret_cast<const char *>(command), 72));
            }
            // With no answer set, the reply buffer stays untouched and the result is 0.
            return f.answer ? f.answer(command, reply) : uint8_t(0);
        };
        return a;
    }

    // Commands sent, as (group, sub) pairs "A5 09".
    static QStringList commandNames()
    {
        QMutexLocker lock(&get().mutex);
        QStringList names;
        for (const QByteArray &c : get().commands)
            names << QString::asprintf("%02X %02X", uint8_t(c[9]), uint8_t(c[10]));
        return names;
    }
};

// A well-formed reply to `command`.
inline void acceptReply(const uint8_t *command, uint8_t *reply)
{
    std::memset(reply, 0, 72);
    reply[8] = 0xFC;
    reply[9] = command[9];
    // The sub-command comes back with its top bit set: 0x09 is answered as 0x89.
    reply[10] = uint8_t(command[10] | 0x80);
}
