#pragma once

#include "kelvane.h"
#include "control/pacing.h"
#include "device/datathread.h"
#include "evaluation/testsetup.h"
#include "settings/testsettings.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>

class Marlune;
class MainTabWidget;
class SettingsFile;
class TabText;
class TabTextPanel;
class QWidget;

constexpr int kConfigBlockSize = 112;

// Marlune's application context: every piece of state that more than one object needs.
// Start-up creates exactly one and hands its address to every main object, which read and
// write the fields directly. The registration record must stay first: the touch library is
// given the address of the context itself.
//
// The worker thread reads devices, family2Device, family5Device, mainTestRunning, currentView
// and requestList, and writes frameConsumed. Only the three atomic fields change while it runs
// (requestList is rebuilt only while the worker waits for a hand-over).
struct AppContext
{
    TouchRegistration registration{};
    TouchDeviceRecord *devices = nullptr;      // deviceCount + 1 records, owned (new[])
    TestBufferInfo bufferInfo{};
    std::array<qint8, kEdgeValueCount> edgeADC{};
    ActiveThresholds thresholds{};
    std::array<qint32, kTValueCount> tValues{};
    bool startupThresholdSet = true;
    DataThread *dataThread = nullptr;
    bool bringUpDone = false;
    std::atomic<bool> mainTestRunning{false};
    bool devicePresent = false;
    bool family2Device = false;
    bool family5Device = false;
    std::atomic<bool> frameConsumed{false};
    quint16 deviceCount = 0;
    quint16 VID = 0;
    quint16 PID = 0;
    quint16 PVN = 0;
    Marlune *mainWindow = nullptr;
    TabText *resultsView = nullptr;
    MainTabWidget *tabWidget = nullptr;
    TabTextPanel *textPanel = nullptr;
    std::atomic<qint32> currentView{0};
    QList<RawRequest *> requestList;           // entries owned: whoever removes one deletes it
    quint16 XDataLen = 0;
    quint16 YDataLen = 0;
    quint16 XInterval = 0;
    quint16 YInterval = 0;
    QString identityText;
    QString modeText;
    TestSettings settings{};
    SettingsFile *settingsFile = nullptr;
    bool touchOffAfterDraw = false;
    bool drawTestLaunched = false;
    bool exitAfterDraw = false;
    bool groupChecksEnabled = true;
    bool tonEnabled = false;
    std::array<quint8, kConfigBlockSize> configBlock{};
    quint16 burnState = 0;
    QPointer<QWidget> screenshotTarget; // cleared by itself when that widget goes
    // Set by the touch library's thread the moment a frame goes, before the removal reaches the
    // user-interface thread: waits for the frame (count polls, command retries) give up on it.
    std::atomic<bool> frameRemoved{false};
    // The sequence's pauses between steps: what changes the test waits until one is over.
    PauseGate pauseGate;
};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<qint32>::is_always_lock_free,
              "the flags shared with the worker take no lock");
static_assert(offsetof(AppContext, registration) == 0,
              "the touch library receives the context's address as the registration record's");
// Where the library reads the registration's fields (kelvane.h).
static_assert(offsetof(TouchRegistration, switches) + 4 * sizeof(uint16_t) == 8, "the fifth switch at byte 8");
static_assert(offsetof(TouchRegistration, callback) == (sizeof(void *) == 8 ? 24 : 20), "the callback at byte 24 (20 in 32 bits)");
static_assert(offsetof(TouchRegistration, owner) == (sizeof(void *) == 8 ? 40 : 28), "the owner at byte 40 (28 in 32 bits)");

// Empties the request list, deleting every entry.
void clearRequestList(AppContext &context);

// The fields of the context the worker reads and writes.
ReaderLink readerLinkOf(AppContext &context);

// The frame and the limits as the context holds them now, for the test's evaluation.
TestSetup testSetupOf(const AppContext &context);

// Chooses the settings variant for the context's frame, loads it through the context's settings
// file object and makes the result the context's settings.
void loadSettingsVariant(AppContext &context);
