#pragma once

#include <QtGlobal>

class QDebug;

#include <array>

// The settings record: one value per element of the settings file, named as the element.
// Every field is 16-bit except AGCDeltaValue. Copied by value wherever it goes.
struct TestSettings
{
    // Switches, 0 or 1. Only stored and written back; no check consults them.
    quint16 ShowNGDetail = 0;
    quint16 RememberSelect = 0;
    quint16 XADCEnable = 0;
    quint16 XORGEnable = 0; // not range-checked
    quint16 XAGCEnable = 0;
    quint16 XUNTEnable = 0;
    quint16 YADCEnable = 0;
    quint16 YORGEnable = 0; // not range-checked
    quint16 YAGCEnable = 0;
    quint16 YUNTEnable = 0;
    quint16 XT0ADCEnable = 0;
    quint16 XT1ADCEnable = 0;
    quint16 XT2ADCEnable = 0;
    quint16 YT0ADCEnable = 0;
    quint16 YT1ADCEnable = 0;
    quint16 YT2ADCEnable = 0;
    quint16 XT0AGCEnable = 0;
    quint16 XT1AGCEnable = 0;
    quint16 XT2AGCEnable = 0;
    quint16 YT0AGCEnable = 0;
    quint16 YT1AGCEnable = 0;
    quint16 YT2AGCEnable = 0;
    quint16 XT0ORGEnable = 0;
    quint16 XT1ORGEnable = 0;
    quint16 XT2ORGEnable = 0;
    quint16 YT0ORGEnable = 0;
    quint16 YT1ORGEnable = 0;
    quint16 YT2ORGEnable = 0;
    quint16 XT0UNTEnable = 0;
    quint16 XT1UNTEnable = 0;
    quint16 XT2UNTEnable = 0;
    quint16 YT0UNTEnable = 0;
    quint16 YT1UNTEnable = 0;
    quint16 YT2UNTEnable = 0;

    // Thresholds in level units (0..1024), NextStep 0 or 1.
    quint16 MaxADCValue = 0;
    quint16 MinADCValue = 0;
    quint16 MaxEdgeADCValue = 0;
    quint16 MinEdgeADCValue = 0;
    quint16 MaxAGCValue = 0;
    quint16 MinAGCValue = 0;
    quint16 MaxEdgeAGCValue = 0;
    quint16 MinEdgeAGCValue = 0;
    quint16 MaxAngleView1 = 0;
    quint16 MinAngleView1 = 0;
    quint16 MaxUNTValue = 0;
    quint32 AGCDeltaValue = 0;
    quint16 MaxReverseValue = 0;
    quint16 MinReverseValue = 0;
    quint16 NextStep = 0;

    friend bool operator==(const TestSettings &, const TestSettings &) = default;
};

// Which variant of the settings file, and so which defaults, is in use.
enum SettingsKind : int {
    SmtpGKind = 0,  // family-5 frame whose identity does not begin with "PG"
    SmtpPGKind = 1, // family-5 frame whose identity begins with "PG"
    StandardKind = 2 // every other frame; also any kind value other than 0 and 1
};

// Defaults of a kind; any kind other than 0 and 1 gets those of kind 2.
TestSettings defaultSettings(int kind);

// One field of the record as the file knows it: element name, the member, and the largest
// valid value (0: not range-checked).
struct SettingsField
{
    const char *name;
    quint16 TestSettings::*field16;
    quint32 TestSettings::*field32;
    quint32 maximum;

    quint32 get(const TestSettings &s) const { return field16 ? s.*field16 : s.*field32; }
    // Keeps the low 16 bits, or all 32 for the one 32-bit field.
    void set(TestSettings &s, quint32 value) const
    {
        if (field16)
            s.*field16 = quint16(value);
        else
            s.*field32 = value;
    }
};

constexpr int kSettingsFieldCount = 49;

// The 49 fields in the order in which the file is written.
const std::array<SettingsField, kSettingsFieldCount> &settingsFieldsInWrittenOrder();

// Every field by its element name: a failing comparison says which value differs.
QDebug operator<<(QDebug debug, const TestSettings &settings);
