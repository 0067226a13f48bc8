/*
 * Moves the drawing test's values between DrawingSettings and a ProfileStore, which UserProfile
 * backs with QSettings. readAtStart() fills the fields; writeAtClose() and writeSetupValues() each
 * save a different, partly overlapping set, so a new stored value has to be added to the reader
 * and to the writer that fits it.
 */
#include "drawingsettings.h"

#include <QSettings>

namespace {

QSettings userSettings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope,
                     QStringLiteral("Local AppWizard-Generated Applications"), QStringLiteral("VantrelTest"));
}

QString key(const QString &name)
{
    return QStringLiteral("Setup/") + name;
}

} // namespace

qint32 UserProfile::readInt(const QString &name, qint32 fallback)
{
    QSettings settings = userSettings();
    bool ok = false;
    // An absent or non-numeric value leaves ok false and yields the fallback. A stored 4294967295
    // comes back as -1.
    const qint64 value = settings.value(key(name)).toLongLong(&ok);
    // Stored as 32-bit numbers: keep the low 32 bits of whatever is there.
    return ok ? qint32(quint32(quint64(value))) : fallback;
}

void UserProfile::writeInt(const QString &name, qint32 value)
{
    QSettings settings = userSettings();
    settings.setValue(key(name), value);
}

QString touchColorName(int slot)
{
    return QStringLiteral("Touch%1Color").arg(slot);
}

void DrawingSettings::readAtStart(ProfileStore &store, PalettePicker &picker)
{
    EnableMouse = store.readInt(QStringLiteral("EnableMouse"), 1);
    // Stored names count from 1: EnableTouch1 is element 0.
    for (int i = 0; i < 4; ++i)
        EnableTouch[size_t(i)] = store.readInt(QStringLiteral("EnableTouch%1").arg(i + 1), 1);
    ShowMouse = store.readInt(QStringLiteral("ShowMouse"), 0);
    PenWidth = store.readInt(QStringLiteral("PenWidth"), 3);
    ShowPenUp = store.readInt(QStringLiteral("ShowPenUp"), 2);
    // These two are written at close but not read back, so every run starts with both off.
    ShowNode = ShowDebug = 0;
    InputSelect = store.readInt(QStringLiteral("InputSelect"), 1);
    NoRKey = store.readInt(QStringLiteral("NoRKey"), 0);
    SameColor = store.readInt(QStringLiteral("SameColor"), 0);
    colors[0] = Colorref(store.readInt(QStringLiteral("MouseColor"), 0x0000FF));
    colors[1] = Colorref(store.readInt(touchColorName(1), 0x0000FF));
    for (int slot = 2; slot < kColorCount; ++slot) {
        // The pick is made even when the store has a value, so the picker advances by 30 picks
        // here and later picks do not depend on what was stored.
        const Colorref fallback = picker.pick();
        colors[size_t(slot)] = Colorref(store.readInt(touchColorName(slot), qint32(fallback)));
    }
    ShowGrid = store.readInt(QStringLiteral("ShowGrid"), 1);
    GridWidth = store.readInt(QStringLiteral("GridWidth"), 25);
}

// The grid values, InputSelect, NoRKey and SameColor are left out; writeSetupValues() is what
// saves them.
void DrawingSettings::writeAtClose(ProfileStore &store) const
{
    store.writeInt(QStringLiteral("EnableMouse"), EnableMouse);
    for (int i = 0; i < 4; ++i)
        store.writeInt(QStringLiteral("EnableTouch%1").arg(i + 1), EnableTouch[size_t(i)]);
    store.writeInt(QStringLiteral("ShowMouse"), ShowMouse);
    // ShowTouch and the CheckLine values below have no field here: fixed numbers are written, and
    // readAtStart() does not read them.
    store.writeInt(QStringLiteral("ShowTouch"), 1);
    store.writeInt(QStringLiteral("PenWidth"), PenWidth);
    store.writeInt(QStringLiteral("ShowPenUp"), ShowPenUp);
    store.writeInt(QStringLiteral("ShowNode"), ShowNode);
    store.writeInt(QStringLiteral("ShowDebug"), ShowDebug);
    for (int i = 1; i <= 3; ++i)
        store.writeInt(QStringLiteral("CheckLine%1").arg(i), 0);
    store.writeInt(QStringLiteral("MouseColor"), qint32(colors[0]));
    for (int slot = 1; slot < kColorCount; ++slot)
        store.writeInt(touchColorName(slot), qint32(colors[size_t(slot)]));
}

void DrawingSettings::writeSetupValues(ProfileStore &store) const
{
    store.writeInt(QStringLiteral("ShowGrid"), ShowGrid);
    store.writeInt(QStringLiteral("GridWidth"), GridWidth);
    store.writeInt(QStringLiteral("PenWidth"), PenWidth);
    store.writeInt(QStringLiteral("InputSelect"), InputSelect);
    store.writeInt(QStringLiteral("NoRKey"), NoRKey);
    store.writeInt(QStringLiteral("SameColor"), SameColor);
    store.writeInt(QStringLiteral("ShowPenUp"), ShowPenUp);
}
