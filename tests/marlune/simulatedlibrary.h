#pragma once
// The simulated touch library (libKelvane.so) bound as the program binds it, with its own
// control socket, and frames described by the test.

#include "device/touchlibrary.h"

#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>

class SimulatedLibrary
{
public:
    // Binds the library; call before the first call into it.
    bool bind()
    {
        qputenv("KELVANE_SOCKET", QFile::encodeName(m_dir.filePath(QStringLiteral("ctl.sock"))));
        touchlib::setLibraryPath(QStringLiteral(KELVANE_LIBRARY));
        QLibrary library(QStringLiteral(KELVANE_LIBRARY));
        m_describe = reinterpret_cast<decltype(m_describe)>(library.resolve("KelvaneSimulatorLoad"));
        return m_describe != nullptr;
    }

    // Describes the connected frames anew and connects them.
    void describe(const QByteArray &ini)
    {
        const QString path = m_dir.filePath(QStringLiteral("frame.ini"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(ini);
        file.close();
        m_describe(QFile::encodeName(path).constData());
    }

    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    decltype(&::KelvaneSimulatorLoad) m_describe = nullptr;
};
