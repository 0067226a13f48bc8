#pragma once

#include <QString>

#include "pointcallback.h"

class QLibrary;

// Binding of libTarvik.so (TUIO) and libSorbin.so (touch). Exports are looked up each time
// they are used; a missing library or export leaves its source unavailable.
class PointSources
{
public:
    explicit PointSources(QString programFolder);
    ~PointSources();

    // Loads the TUIO library; registers it in modes 3 ('T', port 3000) and 4 ('U', port 3333).
    void bindTuio(PointCallback callback, int width, int height, int inputSelect);
    void releaseTuio();
    void bindTouch(PointCallback callback, void *window);
    void releaseTouch();

    bool tuioLoaded() const { return m_tuio != nullptr; }
    bool touchLoaded() const { return m_touch != nullptr; }
    TouchEventHandler touchHandler() const { return m_touchHandler; }

private:
    QString m_folder;
    QLibrary *m_tuio = nullptr;
    QLibrary *m_touch = nullptr;
    TouchEventHandler m_touchHandler = nullptr;
};
