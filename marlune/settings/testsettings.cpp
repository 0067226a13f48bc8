/*
 * Holds the table that ties each settings element to its record member and limit, and the default
 * values of each kind. Reading, writing, range checking and debug output can all walk this one
 * table, so a field added to the record needs an entry here to take part in them.
 */
#include "testsettings.h"

#include <QDebug>

namespace {

constexpr quint32 kSwitch = 1;
constexpr quint32 kThreshold = 1024;
// A maximum of 0 makes the range check skip the field, so it does not mean that only 0 is valid.
constexpr quint32 kUnchecked = 0;

// The element name is made from the member's own name, so the two cannot drift apart.
#define SWITCH(name) SettingsField{#name, &TestSettings::name, nullptr, kSwitch}
#define THRESHOLD(name) SettingsField{#name, &TestSettings::name, nullptr, kThreshold}

// The order here is the order of elements in the file and differs from the record's declaration
// order. The entry count must equal kSettingsFieldCount: a shorter list would leave entries with
// null names and null member pointers. Exactly one member pointer is set per entry, and get and
// set choose by it.
const std::array<SettingsField, kSettingsFieldCount> kFields = {
    SWITCH(ShowNGDetail), SWITCH(RememberSelect),
    SWITCH(XADCEnable), SettingsField{"XORGEnable", &TestSettings::XORGEnable, nullptr, kUnchecked},
    SWITCH(XAGCEnable), SWITCH(XUNTEnable),
    SWITCH(YADCEnable), SettingsField{"YORGEnable", &TestSettings::YORGEnable, nullptr, kUnchecked},
    SWITCH(YAGCEnable), SWITCH(YUNTEnable),
    SWITCH(XT0ADCEnable), SWITCH(YT0ADCEnable), SWITCH(XT1ADCEnable),
    SWITCH(YT1ADCEnable), SWITCH(XT2ADCEnable), SWITCH(YT2ADCEnable),
    SWITCH(XT0AGCEnable), SWITCH(YT0AGCEnable), SWITCH(XT1AGCEnable),
    SWITCH(YT1AGCEnable), SWITCH(XT2AGCEnable), SWITCH(YT2AGCEnable),
    SWITCH(XT0ORGEnable), SWITCH(YT0ORGEnable), SWITCH(XT1ORGEnable),
    SWITCH(YT1ORGEnable), SWITCH(XT2ORGEnable), SWITCH(YT2ORGEnable),
    SWITCH(XT0UNTEnable), SWITCH(YT0UNTEnable), SWITCH(XT1UNTEnable),
    SWITCH(YT1UNTEnable), SWITCH(XT2UNTEnable), SWITCH(YT2UNTEnable),
    THRESHOLD(MaxADCValue), THRESHOLD(MinADCValue), THRESHOLD(MaxUNTValue),
    THRESHOLD(MaxEdgeADCValue), THRESHOLD(MinEdgeADCValue),
    THRESHOLD(MaxAGCValue), THRESHOLD(MinAGCValue),
    THRESHOLD(MaxEdgeAGCValue), THRESHOLD(MinEdgeAGCValue),
    THRESHOLD(MaxAngleView1), THRESHOLD(MinAngleView1),
    SettingsField{"AGCDeltaValue", nullptr, &TestSettings::AGCDeltaValue, kThreshold},
    THRESHOLD(MaxReverseValue), THRESHOLD(MinReverseValue),
    SWITCH(NextStep),
};

#undef SWITCH
#undef THRESHOLD

} // namespace

const std::array<SettingsField, kSettingsFieldCount> &settingsFieldsInWrittenOrder()
{
    return kFields;
}

// Defaults must stay within the table's maxima, or a repaired file would fail the check again on
// the next load; 1024 just passes.
TestSettings defaultSettings(int kind)
{
    TestSettings s;
    // Every switch is on except RememberSelect and the ORG ones.
    s.ShowNGDetail = 1;
    s.XADCEnable = s.XAGCEnable = s.XUNTEnable = 1;
    s.YADCEnable = s.YAGCEnable = s.YUNTEnable = 1;
    s.XT0ADCEnable = s.XT1ADCEnable = s.XT2ADCEnable = 1;
    s.YT0ADCEnable = s.YT1ADCEnable = s.YT2ADCEnable = 1;
    s.XT0AGCEnable = s.XT1AGCEnable = s.XT2AGCEnable = 1;
    s.YT0AGCEnable = s.YT1AGCEnable = s.YT2AGCEnable = 1;
    s.XT0UNTEnable = s.XT1UNTEnable = s.XT2UNTEnable = 1;
    s.YT0UNTEnable = s.YT1UNTEnable = s.YT2UNTEnable = 1;

    const bool smtp = kind == SmtpGKind || kind == SmtpPGKind;
    s.MaxADCValue = smtp ? 1024 : 800;
    // Three-way choice: kind 0 gets 50, kind 1 gets 40, and any other value, such as 7, gets 600.
    s.MinADCValue = kind == SmtpGKind ? 50 : kind == SmtpPGKind ? 40 : 600;
    s.MaxEdgeADCValue = smtp ? 1024 : 800;
    s.MinEdgeADCValue = kind == SmtpGKind ? 50 : kind == SmtpPGKind ? 40 : 540;
    s.MaxAGCValue = smtp ? 750 : 800;
    s.MinAGCValue = 0;
    s.MaxEdgeAGCValue = smtp ? 750 : 800;
    s.MinEdgeAGCValue = 0;
    s.MaxAngleView1 = 720;
    s.MinAngleView1 = 480;
    s.MaxUNTValue = smtp ? 33 : 80;
    s.AGCDeltaValue = 10;
    s.MaxReverseValue = 1024;
    s.MinReverseValue = smtp ? 40 : 0;
    // Members not assigned above, NextStep among them, keep the 0 of their initialisers.
    return s;
}

QDebug operator<<(QDebug debug, const TestSettings &settings)
{
    // Restores the caller's stream formatting on return, undoing nospace.
    QDebugStateSaver saver(debug);
    debug.nospace() << "TestSettings(";
    const char *separator = "";
    for (const SettingsField &f : settingsFieldsInWrittenOrder()) {
        debug << separator << f.name << '=' << f.get(settings);
        separator = " ";
    }
    return debug << ')';
}
