#pragma once

#include "colors.h"

#include <QString>

#include <array>

// Where the drawing test keeps its values: 32-bit integers by name.
class ProfileStore
{
public:
    virtual ~ProfileStore() = default;
    virtual qint32 readInt(const QString &name, qint32 fallback) = 0;
    virtual void writeInt(const QString &name, qint32 value) = 0;
};

// The per-user store: QSettings with organisation "Local AppWizard-Generated Applications",
// application "VantrelTest", group "Setup".
class UserProfile : public ProfileStore
{
public:
    qint32 readInt(const QString &name, qint32 fallback) override;
    void writeInt(const QString &name, qint32 value) override;
};

// Every stored value of the drawing test, with its default.
struct DrawingSettings
{
    qint32 EnableMouse = 1;
    std::array<qint32, 4> EnableTouch{1, 1, 1, 1};
    qint32 ShowMouse = 0;   // "major Windows version below 6": never here
    qint32 PenWidth = 3;
    qint32 ShowPenUp = 2;   // 0 or 1: flash on; 2 (and anything else): off
    qint32 ShowNode = 0;
    qint32 ShowDebug = 0;
    qint32 InputSelect = 1; // 1 mouse, 2 touch, 3 TUIO 1.1, 4 TUIO 2.0, 255 all
    qint32 NoRKey = 0;
    qint32 SameColor = 0;
    qint32 ShowGrid = 1;
    qint32 GridWidth = 25;
    Colors colors{};

    // Reads every value at start, in the stored order; each touch colour's default is a
    // palette pick made before the value is read.
    void readAtStart(ProfileStore &store, PalettePicker &picker);
    // Writes the close-time values, in their order.
    void writeAtClose(ProfileStore &store) const;
    // Writes what the setup dialog's OK applies, in its order.
    void writeSetupValues(ProfileStore &store) const;
};

QString touchColorName(int slot); // "Touch1Color" ... "Touch31Color"
