/*
 * Forwards calls to a driver library that is loaded at run time, when one of its functions is
 * first needed. A wrapper hands its table and a member of Api to call(), which asks the table for
 * its bound functions and then either calls through the pointer or returns a fallback. The three
 * tables bind independently, each on its own first use, but read the same configured path.
 * setLibraryPath and bindForTesting reset all three, so that later calls see the new path or the
 * given functions.
 */
#include "touchlibrary.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QMutex>

#include <atomic>
#include <memory>

namespace touchlib {

namespace {

constexpr const char *kLibraryFileName = "libKelvane.so";

// One table of exports with its own loader.
class Table
{
public:
    using Resolver = void (*)(QLibrary &, Api &);
    // Takes a plain function pointer, so a lambda passed here must capture nothing.
    explicit Table(Resolver resolve) : m_resolve(resolve) {}

    // The bound functions, or null while the library cannot be loaded.
    const Api *api()
    {
        // The fast path takes no lock: this acquire load pairs with the release store below, so a
        // thread that sees true also sees the pointers written to m_api before it.
        if (m_bound.load(std::memory_order_acquire))
            return &m_api;
        QMutexLocker lock(&m_mutex);
        // Asked again under the lock, since another thread may have bound the table while this one
        // waited. Relaxed is enough here, as the mutex already orders the two threads.
        if (!m_bound.load(std::memory_order_relaxed)) {
            // Destroying a QLibrary does not unload its file, so replacing the one of an earlier
            // binding leaves that library mapped.
            m_library = std::make_unique<QLibrary>(libraryPath());
            if (!m_library->load())
                return nullptr; // tried again on the next call
            m_resolve(*m_library, m_api);
            // Stored last: set any earlier, it would let the fast path hand out pointers that are
            // not resolved yet.
            m_bound.store(true, std::memory_order_release);
        }
        return &m_api;
    }

    // Forgets the binding; the library stays mapped, since other threads may still be inside it.
    void reset(const Api *api = nullptr)
    {
        QMutexLocker lock(&m_mutex);
        // Without an argument the pointers are cleared and the next api() loads anew; with one the
        // table counts as bound and api() opens no library.
        m_api = api ? *api : Api{};
        m_bound.store(api != nullptr, std::memory_order_release);
    }

private:
    Resolver m_resolve;
    QMutex m_mutex;
    std::atomic<bool> m_bound{false};
    std::unique_ptr<QLibrary> m_library;
    Api m_api;
};

template<typename F>
void resolve(QLibrary &library, const char *name, F &function)
{
    // QLibrary gives null for a symbol it does not find. The null is kept and call() answers it
    // with the fallback, so one missing export does not fail the whole table.
    function = reinterpret_cast<F>(library.resolve(name));
}
// One name serves both as the symbol looked up and as the member filled, so the two cannot drift
// apart. It needs `library` and `api` in scope.
#define RESOLVE(name) resolve(library, #name, api.name)

Table registrationTable([](QLibrary &library, Api &api) {
    RESOLVE(TouchIsReg);
    RESOLVE(TouchRegister);
    RESOLVE(TouchUnRegister);
    RESOLVE(GetTouchDevCount);
    RESOLVE(GetTouchDevInfo);
    RESOLVE(GetTouchDevDetail);
    RESOLVE(StartTouchDev);
    RESOLVE(StopTouchDev);
});

Table deviceTable([](QLibrary &library, Api &api) {
    RESOLVE(GetMaxPointNum);
    RESOLVE(GetProductModel);
    RESOLVE(EnableTouch);
    RESOLVE(DisableTouch);
    RESOLVE(SetSignalInit);
    RESOLVE(SendCmdTouchDev);
});

Table testTable([](QLibrary &library, Api &api) {
    RESOLVE(TestGetTotal);
    RESOLVE(TestGetBuf);
    RESOLVE(GetXTotal);
    RESOLVE(GetYTotal);
    RESOLVE(GetEdgeADC);
    RESOLVE(GetTotalTValue);
    RESOLVE(SetTonEnable);
});
#undef RESOLVE

QMutex pathMutex;
QString configuredPath;

// Calls the export, or returns `fallback` when the table is not bound or lacks it.
template<typename R, typename F, typename... Args>
R call(Table &table, F Api::*member, R fallback, Args... args)
{
    // R comes from the type of the fallback, hence the casts in the wrappers, such as int32_t(-1).
    const Api *api = table.api();
    if (!api || !(api->*member))
        return fallback;
    return (api->*member)(args...);
}

} // namespace

void setLibraryPath(const QString &path)
{
    {
        // Released before the resets: api() holds a table's mutex while libraryPath() takes this
        // one, so locking a table with this one still held could deadlock.
        QMutexLocker lock(&pathMutex);
        configuredPath = path;
    }
    // Reset after the path is stored, or a call in between could bind the old path again.
    registrationTable.reset();
    deviceTable.reset();
    testTable.reset();
}

QString libraryPath()
{
    QMutexLocker lock(&pathMutex);
    if (!configuredPath.isEmpty())
        return configuredPath;
    // Without an application object there is no program folder to ask for; the bare file name then
    // leaves the search to the system's loader.
    const QString folder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    return folder.isEmpty() ? QLatin1StringView(kLibraryFileName)
                            : folder + QLatin1Char('/') + QLatin1StringView(kLibraryFileName);
}

void bindForTesting(const Api &api)
{
    // Each table copies the functions, so `api` need not outlive this call.
    registrationTable.reset(&api);
    deviceTable.reset(&api);
    testTable.reset(&api);
}

// Stands in for a result when nothing was called; the int8_t(-1) of GetTouchDevDetail has the same
// bits.
constexpr uint8_t kNotCalled = 0xFF;

uint8_t TouchIsReg(TouchRegistration *r) { return call(registrationTable, &Api::TouchIsReg, kNotCalled, r); }
uint8_t TouchRegister(TouchRegistration *r) { return call(registrationTable, &Api::TouchRegister, kNotCalled, r); }
uint8_t TouchUnRegister(TouchRegistration *r) { return call(registrationTable, &Api::TouchUnRegister, kNotCalled, r); }
int32_t GetTouchDevCount() { return call(registrationTable, &Api::GetTouchDevCount, int32_t(-1)); }
int32_t GetTouchDevInfo(TouchDeviceRecord *d, int32_t n) { return call(registrationTable, &Api::GetTouchDevInfo, int32_t(-1), d, n); }
int8_t GetTouchDevDetail(TouchDeviceRecord *d, int32_t n) { return call(registrationTable, &Api::GetTouchDevDetail, int8_t(-1), d, n); }
uint8_t StartTouchDev(TouchRegistration *r, TouchDeviceRecord *d) { return call(registrationTable, &Api::StartTouchDev, kNotCalled, r, d); }
uint8_t StopTouchDev(TouchRegistration *r, TouchDeviceRecord *d) { return call(registrationTable, &Api::StopTouchDev, kNotCalled, r, d); }

// When a fallback is returned, the caller's buffers stay as they were, since the export that would
// fill them did not run.
uint8_t GetMaxPointNum(TouchDeviceRecord *d) { return call(deviceTable, &Api::GetMaxPointNum, uint8_t(0), d); }
uint16_t GetProductModel(TouchDeviceRecord *d, char *b) { return call(deviceTable, &Api::GetProductModel, uint16_t(0), d, b); }
uint8_t EnableTouch(TouchDeviceRecord *d) { return call(deviceTable, &Api::EnableTouch, kNotCalled, d); }
uint8_t DisableTouch(TouchDeviceRecord *d) { return call(deviceTable, &Api::DisableTouch, kNotCalled, d); }
uint8_t SetSignalInit(TouchDeviceRecord *d) { return call(deviceTable, &Api::SetSignalInit, kNotCalled, d); }
uint8_t SendCmdTouchDev(TouchDeviceRecord *d, const uint8_t *c, uint8_t *r) { return call(deviceTable, &Api::SendCmdTouchDev, kNotCalled, d, c, r); }

// Each wrapper of this table falls back to 0, so a 0 alone does not tell whether the export ran.
uint8_t TestGetTotal(TouchDeviceRecord *d, TestBufferInfo *i) { return call(testTable, &Api::TestGetTotal, uint8_t(0), d, i); }
uint16_t TestGetBuf(TouchDeviceRecord *d, uint8_t *b, uint8_t s, uint16_t o, uint16_t l) { return call(testTable, &Api::TestGetBuf, uint16_t(0), d, b, s, o, l); }
uint16_t GetXTotal(TouchDeviceRecord *d) { return call(testTable, &Api::GetXTotal, uint16_t(0), d); }
uint16_t GetYTotal(TouchDeviceRecord *d) { return call(testTable, &Api::GetYTotal, uint16_t(0), d); }
uint8_t GetEdgeADC(TouchDeviceRecord *d, int8_t *e) { return call(testTable, &Api::GetEdgeADC, uint8_t(0), d, e); }
uint8_t GetTotalTValue(TouchDeviceRecord *d, int32_t *t) { return call(testTable, &Api::GetTotalTValue, uint8_t(0), d, t); }
uint8_t SetTonEnable(TouchDeviceRecord *d, uint8_t on) { return call(testTable, &Api::SetTonEnable, uint8_t(0), d, on); }

} // namespace touchlib
