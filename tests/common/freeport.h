#pragma once
// A port for a server a test or benchmark starts.

#include <QTcpServer>

// A TCP port on the loopback address that nothing listens on now; 0 when none is found.
inline quint16 freeLocalPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}
