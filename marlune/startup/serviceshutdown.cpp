#include "serviceshutdown.h"

// The service windows are reached through the X11 window layer; until that exists here,
// no service is found and start-up goes on.
bool closeDorskelService()
{
    return false;
}

bool closeVantrelService()
{
    return false;
}
