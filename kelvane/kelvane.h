/*
 * C interface of the touch driver library (libKelvane.so).
 *
 * This header describes the records the library exchanges with its callers. Their layouts are
 * fixed by the library, so every record carries static assertions on its size and offsets.
 * All multi-byte fields are little-endian.
 */
#ifndef KELVANE_H
#define KELVANE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Called by the library, possibly on a thread of its own, when a frame arrives or goes.
 * name: the device name; arrived: non-zero on arrival; owner: the owner address of the
 * registration record. Returns 0. */
typedef int (*KelvaneDeviceChangeCallback)(const char *name, uint8_t arrived, void *owner);

/*
 * Registration record, read by the library.
 *
 * 32-bit build (32 bytes):          64-bit build (48 bytes, address fields widened):
 *   0  u16[5] switches, all 1         0  u16[5] switches, all 1
 *  10  10 bytes zero                 10  10 bytes zero
 *  20  callback address (4)          20  4 bytes zero (alignment)
 *  24  4 bytes zero                  24  callback address (8)
 *  28  owner address (4)             32  4 bytes zero
 *                                    36  4 bytes zero (alignment)
 *                                    40  owner address (8)
 */
typedef struct TouchRegistration {
    uint16_t switches[5];
    uint8_t reserved0[10];
#if UINTPTR_MAX > 0xFFFFFFFFu
    uint32_t alignment0;
#endif
    KelvaneDeviceChangeCallback callback;
    uint32_t reserved1;
#if UINTPTR_MAX > 0xFFFFFFFFu
    uint32_t alignment1;
#endif
    void *owner;
} TouchRegistration;

/* Per-device record, 2952 bytes, filled by GetTouchDevInfo and GetTouchDevDetail. */
enum { KELVANE_DEVICE_NAME_SIZE = 2952 - 2406 };
typedef struct TouchDeviceRecord {
    int32_t kind;              /*  0: 1 IR touch (command gates need it), 2 OI touch */
    uint8_t reserved0[4];
    uint16_t pid;              /*  8 */
    uint16_t vid;              /* 10 */
    uint16_t pvn;              /* 12: product version number */
    uint8_t reserved1[2];
    uint32_t sidFirst;         /* 16: serial identifier, first part */
    uint16_t sidSecond;        /* 20: serial identifier, second part */
    uint16_t fidFirst;         /* 22: firmware identifier, first number */
    uint16_t fidSecond;        /* 24: firmware identifier, second number */
    uint8_t reserved2[2];
    uint16_t fidFamily;        /* 28: 1, 2 or other */
    uint8_t reserved3[2406 - 30];
    char deviceName[KELVANE_DEVICE_NAME_SIZE]; /* 2406: 8-bit text ending in zero */
} TouchDeviceRecord;

/* Test buffer sizes, filled by TestGetTotal. Callers reserve 104 bytes. */
typedef struct TestBufferInfo {
    uint32_t total;
    uint32_t length;
    uint8_t reserved[96];
} TestBufferInfo;


/* Vendor command and reply frame. */
enum { KELVANE_COMMAND_SIZE = 72 };

#if defined(KELVANE_BUILDING_LIBRARY)
#define KELVANE_EXPORT __attribute__((visibility("default")))
#else
#define KELVANE_EXPORT
#endif

/* Registration. Non-zero: registered / success. */
KELVANE_EXPORT uint8_t TouchIsReg(TouchRegistration *registration);
KELVANE_EXPORT uint8_t TouchRegister(TouchRegistration *registration);
KELVANE_EXPORT uint8_t TouchUnRegister(TouchRegistration *registration);

/* Devices. Counts and results greater than 0 are success. */
KELVANE_EXPORT int32_t GetTouchDevCount(void);
KELVANE_EXPORT int32_t GetTouchDevInfo(TouchDeviceRecord *devices, int32_t count);
KELVANE_EXPORT int8_t GetTouchDevDetail(TouchDeviceRecord *devices, int32_t count);
KELVANE_EXPORT uint8_t GetMaxPointNum(TouchDeviceRecord *device);
/* Fills a 260-byte buffer with a zero-terminated model text; non-zero on success. */
KELVANE_EXPORT uint16_t GetProductModel(TouchDeviceRecord *device, char *buffer);
KELVANE_EXPORT uint8_t StartTouchDev(TouchRegistration *registration, TouchDeviceRecord *device);
KELVANE_EXPORT uint8_t StopTouchDev(TouchRegistration *registration, TouchDeviceRecord *device);
KELVANE_EXPORT uint8_t EnableTouch(TouchDeviceRecord *devices);
KELVANE_EXPORT uint8_t DisableTouch(TouchDeviceRecord *devices);
KELVANE_EXPORT uint8_t SetSignalInit(TouchDeviceRecord *devices);

/* One vendor command; 1 is success. */
KELVANE_EXPORT uint8_t SendCmdTouchDev(TouchDeviceRecord *device, const uint8_t *command, uint8_t *reply);

/* Raw sensor data. */
KELVANE_EXPORT uint8_t TestGetTotal(TouchDeviceRecord *device, TestBufferInfo *info);
/* Places up to length bytes of channel set `set` from `offset`; returns how many. */
KELVANE_EXPORT uint16_t TestGetBuf(TouchDeviceRecord *device, uint8_t *buffer, uint8_t set,
                                   uint16_t offset, uint16_t length);
KELVANE_EXPORT uint16_t GetXTotal(TouchDeviceRecord *device);
KELVANE_EXPORT uint16_t GetYTotal(TouchDeviceRecord *device);
KELVANE_EXPORT uint8_t GetEdgeADC(TouchDeviceRecord *device, int8_t *edge);
KELVANE_EXPORT uint8_t GetTotalTValue(TouchDeviceRecord *device, int32_t *tValues);
KELVANE_EXPORT uint8_t SetTonEnable(TouchDeviceRecord *device, uint8_t on);

/* Simulator only: describe the simulated frames anew from a file (null: the default source)
 * and connect them. Returns the number of frames connected. */
KELVANE_EXPORT int32_t KelvaneSimulatorLoad(const char *path);

#ifdef __cplusplus
}

static_assert(offsetof(TouchRegistration, switches) == 0);
static_assert(offsetof(TouchRegistration, reserved0) == 10);
#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(offsetof(TouchRegistration, callback) == 24);
static_assert(offsetof(TouchRegistration, reserved1) == 32);
static_assert(offsetof(TouchRegistration, owner) == 40);
static_assert(sizeof(TouchRegistration) == 48);
#else
static_assert(offsetof(TouchRegistration, callback) == 20);
static_assert(offsetof(TouchRegistration, reserved1) == 24);
static_assert(offsetof(TouchRegistration, owner) == 28);
static_assert(sizeof(TouchRegistration) == 32);
#endif

static_assert(sizeof(TouchDeviceRecord) == 2952);
static_assert(offsetof(TouchDeviceRecord, pid) == 8);
static_assert(offsetof(TouchDeviceRecord, vid) == 10);
static_assert(offsetof(TouchDeviceRecord, pvn) == 12);
static_assert(offsetof(TouchDeviceRecord, sidFirst) == 16);
static_assert(offsetof(TouchDeviceRecord, sidSecond) == 20);
static_assert(offsetof(TouchDeviceRecord, fidFirst) == 22);
static_assert(offsetof(TouchDeviceRecord, fidSecond) == 24);
static_assert(offsetof(TouchDeviceRecord, fidFamily) == 28);
static_assert(offsetof(TouchDeviceRecord, deviceName) == 2406);
static_assert(sizeof(TestBufferInfo) == 104);
#endif

#endif /* KELVANE_H */
