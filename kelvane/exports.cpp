// The library's C exports, each a thin call into the simulator.
#include "controlserver.h"
#include "kelvane.h"
#include "simulator.h"

#include <QFile>

using kelvane::Simulator;

namespace {

// The control socket opens with the first call into the library and closes at unload.
Simulator &simulator()
{
    // Both statics are set up once, by whichever export is called first, so KELVANE_SOCKET must be
    // in the environment before that call. A start() that fails is not tried again, and the
    // exports go on without remote control.
    static kelvane::ControlServer control;
    static const bool started = control.start();
    Q_UNUSED(started);
    return Simulator::instance();
}

} // namespace

extern "C" {

// The registration is not passed on, so the answer cannot depend on which one the caller holds;
// the same goes for TouchUnRegister.
uint8_t TouchIsReg(TouchRegistration *) { return simulator().isRegistered(); }
uint8_t TouchRegister(TouchRegistration *registration) { return simulator().registerOwner(registration); }
uint8_t TouchUnRegister(TouchRegistration *) { return simulator().unregisterOwner(); }

int32_t GetTouchDevCount(void) { return simulator().deviceCount(); }
int32_t GetTouchDevInfo(TouchDeviceRecord *devices, int32_t count) { return simulator().deviceInfo(devices, count); }
int8_t GetTouchDevDetail(TouchDeviceRecord *devices, int32_t count) { return simulator().deviceDetail(devices, count); }
uint8_t GetMaxPointNum(TouchDeviceRecord *device) { return simulator().maxPoints(device); }
uint16_t GetProductModel(TouchDeviceRecord *device, char *buffer) { return simulator().productModel(device, buffer); }
// Starting and stopping share one simulator call, told apart by the flag, as do EnableTouch and
// DisableTouch below.
uint8_t StartTouchDev(TouchRegistration *, TouchDeviceRecord *device) { return simulator().start(device, true); }
uint8_t StopTouchDev(TouchRegistration *, TouchDeviceRecord *device) { return simulator().start(device, false); }
uint8_t EnableTouch(TouchDeviceRecord *devices) { return simulator().enableTouch(devices, true); }
uint8_t DisableTouch(TouchDeviceRecord *devices) { return simulator().enableTouch(devices, false); }
uint8_t SetSignalInit(TouchDeviceRecord *devices) { return simulator().signalInit(devices); }

uint8_t SendCmdTouchDev(TouchDeviceRecord *device, const uint8_t *command, uint8_t *reply)
{
    return simulator().sendCommand(device, command, reply);
}

uint8_t TestGetTotal(TouchDeviceRecord *device, TestBufferInfo *info) { return simulator().bufferInfo(device, info); }

uint16_t TestGetBuf(TouchDeviceRecord *device, uint8_t *buffer, uint8_t set, uint16_t offset, uint16_t length)
{
    return simulator().readBuffer(device, buffer, set, offset, length);
}

// The last argument picks the axis: 0 for X, 1 for Y.
uint16_t GetXTotal(TouchDeviceRecord *device) { return simulator().channelCount(device, 0); }
uint16_t GetYTotal(TouchDeviceRecord *device) { return simulator().channelCount(device, 1); }
uint8_t GetEdgeADC(TouchDeviceRecord *device, int8_t *edge) { return simulator().edgeValues(device, edge); }
uint8_t GetTotalTValue(TouchDeviceRecord *device, int32_t *tValues) { return simulator().tValues(device, tValues); }
// Any non-zero value switches it on: 2 reaches setTon() as true, just as 1 does.
uint8_t SetTonEnable(TouchDeviceRecord *device, uint8_t on) { return simulator().setTon(device, on != 0); }

// This too goes through simulator(), so describing a frame before any other call also opens the
// control socket. A null path becomes an empty QString, whose meaning is left to load(); other
// paths are expected in the file system's encoding, as QFile::encodeName() yields them.
int32_t KelvaneSimulatorLoad(const char *path)
{
    return simulator().load(path ? QFile::decodeName(path) : QString());
}

} // extern "C"
