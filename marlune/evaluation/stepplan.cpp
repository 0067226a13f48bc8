/*
 * Chooses the channel sets a test reads from the frame's PVN; a known PVN decides before the
 * family 5 flag, which counts only when no PVN case matches.
 */
#include "stepplan.h"

#include "settings/firmware.h"


bool isReverseFamily(quint16 pvn)
{
    return inRange(pvn, 0x3322, 0x3FFE) || inRange(pvn, 0x4322, 0x4FFE);
}

StepPlan StepPlan::forDevice(quint16 pvn, bool family5)
{
    if (inRange(pvn, 0x4322, 0x4FFE))
        return {1, {0, 1, 2, 3, 4, 5, 12, 13, 14, 15, 16, 17, 2, 3}};
    if (pvn == 0x4321)
        return {2, {0, 1, 2, 3, 4, 5}};
    if (inRange(pvn, 0x3322, 0x3FFE))
        return {3, {2, 3, 2, 3}};
    if (pvn == 0x3321)
        return {4, {2, 3}};
    if (family5)
        return {5, {0, 30, 1, 31, 2, 32, 3, 33, 4, 34, 5, 35}};
    return {6, {2, 3}};
}
