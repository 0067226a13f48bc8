#pragma once

#include "kelvane.h"

#include <QString>

// Marlune's binding of the touch driver library, loaded at run time. Each export has a
// wrapper of the same name. The exports form three tables; the first call of any wrapper of a
// table loads the library and resolves the table, and a failed load is tried again on the next
// call. Without the library a wrapper returns without calling: -1 from GetTouchDevCount and
// GetTouchDevInfo, 0 from the count, text and data calls, 0xFF from the others; so TouchIsReg
// then reports "registered" and the main window leaves the device alone. A wrapper whose
// export the loaded library lacks returns the same.
namespace touchlib {

// Every export, as the binding calls it.
struct Api
{
    decltype(&::TouchIsReg) TouchIsReg = nullptr;
    decltype(&::TouchRegister) TouchRegister = nullptr;
    decltype(&::TouchUnRegister) TouchUnRegister = nullptr;
    decltype(&::GetTouchDevCount) GetTouchDevCount = nullptr;
    decltype(&::GetTouchDevInfo) GetTouchDevInfo = nullptr;
    decltype(&::GetTouchDevDetail) GetTouchDevDetail = nullptr;
    decltype(&::StartTouchDev) StartTouchDev = nullptr;
    decltype(&::StopTouchDev) StopTouchDev = nullptr;

    decltype(&::GetMaxPointNum) GetMaxPointNum = nullptr;
    decltype(&::GetProductModel) GetProductModel = nullptr;
    decltype(&::EnableTouch) EnableTouch = nullptr;
    decltype(&::DisableTouch) DisableTouch = nullptr;
    decltype(&::SetSignalInit) SetSignalInit = nullptr;
    decltype(&::SendCmdTouchDev) SendCmdTouchDev = nullptr;

    decltype(&::TestGetTotal) TestGetTotal = nullptr;
    decltype(&::TestGetBuf) TestGetBuf = nullptr;
    decltype(&::GetXTotal) GetXTotal = nullptr;
    decltype(&::GetYTotal) GetYTotal = nullptr;
    decltype(&::GetEdgeADC) GetEdgeADC = nullptr;
    decltype(&::GetTotalTValue) GetTotalTValue = nullptr;
    decltype(&::SetTonEnable) SetTonEnable = nullptr;
};

// Where the library is loaded from: by default libKelvane.so beside the program. Setting a
// path unloads whatever was bound, so the next call loads anew.
void setLibraryPath(const QString &path);
QString libraryPath();

// Binds the given functions instead of a library (null members act as missing exports).
void bindForTesting(const Api &api);

uint8_t TouchIsReg(TouchRegistration *registration);
uint8_t TouchRegister(TouchRegistration *registration);
uint8_t TouchUnRegister(TouchRegistration *registration);
int32_t GetTouchDevCount();
int32_t GetTouchDevInfo(TouchDeviceRecord *devices, int32_t count);
int8_t GetTouchDevDetail(TouchDeviceRecord *devices, int32_t count);
uint8_t StartTouchDev(TouchRegistration *registration, TouchDeviceRecord *device);
uint8_t StopTouchDev(TouchRegistration *registration, TouchDeviceRecord *device);

uint8_t GetMaxPointNum(TouchDeviceRecord *device);
uint16_t GetProductModel(TouchDeviceRecord *device, char *buffer);
uint8_t EnableTouch(TouchDeviceRecord *devices);
uint8_t DisableTouch(TouchDeviceRecord *devices);
uint8_t SetSignalInit(TouchDeviceRecord *devices);
uint8_t SendCmdTouchDev(TouchDeviceRecord *device, const uint8_t *command, uint8_t *reply);

uint8_t TestGetTotal(TouchDeviceRecord *device, TestBufferInfo *info);
uint16_t TestGetBuf(TouchDeviceRecord *device, uint8_t *buffer, uint8_t set, uint16_t offset, uint16_t length);
uint16_t GetXTotal(TouchDeviceRecord *device);
uint16_t GetYTotal(TouchDeviceRecord *device);
uint8_t GetEdgeADC(TouchDeviceRecord *device, int8_t *edge);
uint8_t GetTotalTValue(TouchDeviceRecord *device, int32_t *tValues);
uint8_t SetTonEnable(TouchDeviceRecord *device, uint8_t on);

} // namespace touchlib
