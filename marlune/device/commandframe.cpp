/*
 * Sends one vendor command and checks that the reply belongs to it.
 */
#include "commandframe.h"

#include "touchlibrary.h"

bool sendCommand(TouchDeviceRecord *device, const CommandFrame &command, CommandFrame &reply)
{
    // Cleared first, so an earlier answer left in reply cannot pass for this one.
    reply = CommandFrame{};
    return touchlib::SendCmdTouchDev(device, command.data(), reply.data()) == 1 && reply.answers(command);
}
