/*
 * Loads two input libraries at run time and registers the caller's point callbacks with them. Each
 * bind call loads a library and looks up its registration export; the matching release call
 * unregisters, unloads and deletes it. The destructor runs both releases, which do nothing to a
 * library that was not loaded.
 */
#include "pointsources.h"

#include <QLibrary>

PointSources::PointSources(QString programFolder)
    : m_folder(std::move(programFolder))
{
}

PointSources::~PointSources()
{
    releaseTuio();
    releaseTouch();
}

void PointSources::bindTuio(PointCallback callback, int width, int height, int inputSelect)
{
    if (!m_tuio) {
        // The file name is appended as it stands, so the folder must end with a separator:
        // "/opt/app/" gives "/opt/app/libTarvik.so".
        auto *library = new QLibrary(m_folder + QStringLiteral("libTarvik.so"));
        if (!library->load()) {
            delete library;
            return;
        }
        m_tuio = library;
    }
    const auto reg = reinterpret_cast<RegTuioFunction>(m_tuio->resolve("RegTuio"));
    if (!reg)
        return;
    // Any other mode registers nothing, yet the library stays loaded and tuioLoaded() returns
    // true.
    if (inputSelect == 4)
        reg(callback, width, height, 'U', 127, 0, 0, 1, 3333);
    else if (inputSelect == 3)
        reg(callback, width, height, 'T', 127, 0, 0, 1, 3000);
}

void PointSources::releaseTuio()
{
    if (!m_tuio)
        return;
    // Unregistering has to come before the unload, while the export's code is still mapped.
    if (const auto unreg = reinterpret_cast<UnRegTuioFunction>(m_tuio->resolve("UnRegTuio")))
        unreg();
    m_tuio->unload();
    delete m_tuio;
    m_tuio = nullptr;
}

void PointSources::bindTouch(PointCallback callback, void *window)
{
    auto *library = new QLibrary(m_folder + QStringLiteral("libSorbin.so"));
    if (!library->load()) {
        delete library;
        return;
    }
    m_touch = library;
    if (const auto reg = reinterpret_cast<RegTouchFunction>(m_touch->resolve("RegTouch")))
        m_touchHandler = reg(callback, window);
}

void PointSources::releaseTouch()
{
    if (m_touch) {
        if (const auto unreg = reinterpret_cast<UnRegTouchFunction>(m_touch->resolve("UnRegTouch")))
            unreg();
        m_touch->unload();
        delete m_touch;
        m_touch = nullptr;
    }
    m_touchHandler = nullptr;
}
