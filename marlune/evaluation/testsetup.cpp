/*
 * Decides by PVN where a frame's limits come from and whether its ADC and AGC steps are judged,
 * and copies the settings into the limits accordingly.
 */
#include "testsetup.h"

#include "settings/firmware.h"

bool limitsComeFromTValues(quint16 pvn)
{
    return inRange(pvn, 0x3321, 0x3FFE) || inRange(pvn, 0x4321, 0x4FFE);
}

void applySettings(TestLimits &limits, const TestSettings &s, quint16 pvn)
{
    ActiveThresholds &t = limits.thresholds;
    if (!limitsComeFromTValues(pvn)) {
        t.uMaxADCValue = s.MaxADCValue;
        t.uMinADCValue = s.MinADCValue;
        t.uMinEdgeADCValue = s.MinEdgeADCValue;
        t.uMaxAngleADCValue = s.MaxAngleView1;
        t.uMinAngleADCValue = s.MinAngleView1;
        t.uMaxUNTValue = s.MaxUNTValue;
    }
    t.uAGCDeltaValue = quint16(s.AGCDeltaValue);
    t.uMaxReverseValue = s.MaxReverseValue;
    t.uMinReverseValue = s.MinReverseValue;
    t.uNextStep = s.NextStep;
    limits.minAgc = s.MinAGCValue;
    limits.maxAgc = s.MaxAGCValue;
}

std::optional<bool> groupChecksFor(quint16 pvn, bool family5)
{
    // Tested before the wider 0x4000 range, which would otherwise claim these PVNs too: 0x4800
    // gives true here, 0x4100 gives false below, even for family 5.
    if (inRange(pvn, 0x3316, 0x3FFE) || inRange(pvn, 0x4316, 0x4FFE))
        return true;
    if (inRange(pvn, 0x4000, 0x4FFE))
        return false;
    if (family5)
        return true;
    return std::nullopt;
}
