#pragma once

// Ranges of the frame's product version number (PVN) that the firmware-dependent rules test.
constexpr bool inRange(int value, int low, int high)
{
    return value >= low && value <= high;
}

// Family 2 returns a whole raw frame from one read.
constexpr bool isFamily2(int pvn)
{
    return inRange(pvn, 0x2000, 0x2FFF);
}

// Family 5 is reached through vendor commands.
constexpr bool isFamily5(int pvn)
{
    return inRange(pvn, 0x5000, 0x5FFF);
}
