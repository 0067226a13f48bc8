/*
 * Holds the fixed palette and the shared picker that draws from it; each pick advances the
 * picker's state, so the order of calls decides the colours.
 */
#include "colors.h"

const std::array<Colorref, kColorCount> kPalette = {
    0x0000FF, 0x00FFFF, 0xFF00FF, 0xFFFF00, 0xFF0000, 0x000000, 0x0064C8, 0x00C864,
    0xC86400, 0x64C800, 0x000096, 0x960096, 0xC89664, 0x9664C8, 0xC80F0A, 0x960A14,
    0x000064, 0x006464, 0x640064, 0x646400, 0x640000, 0xC80000, 0xC864C8, 0xC8C864,
    0x966400, 0x649600, 0x0A0A96, 0x963296, 0xC896B4, 0x96B4C8, 0xC80F50, 0x965014,
};

PalettePicker &PalettePicker::shared()
{
    static PalettePicker picker;
    return picker;
}

Colorref PalettePicker::pick()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int r = m_random.next();
        // A new picker's first draw, 41, gives index 0, equal to the initial m_lastPick, and is
        // rejected; the next, 18467, gives 18. A draw of 32767 gives 32, clamped to 31.
        const int i = std::clamp(r * 32 / 32767, 0, kColorCount - 1);
        if (i != m_lastPick) {
            m_lastPick = i;
            return kPalette[size_t(i)];
        }
    }
    return kPalette[0];
}

Colorref PickPaletteColor()
{
    return PalettePicker::shared().pick();
}
