#pragma once

#include <QColor>
#include <QtGlobal>

#include <array>

// A colour as the drawing test stores it: 0x00BBGGRR.
using Colorref = quint32;

constexpr Colorref rgbColor(int r, int g, int b)
{
    return Colorref(r) | (Colorref(g) << 8) | (Colorref(b) << 16);
}

inline QColor toQColor(Colorref c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

inline Colorref fromQColor(const QColor &c)
{
    return rgbColor(c.red(), c.green(), c.blue());
}

constexpr int kColorCount = 32;

// Entry 0 the mouse colour, entries 1 to 31 the colours of touch slots 1 to 31.
using Colors = std::array<Colorref, kColorCount>;

// The 32 fixed colours of the random palette.
extern const std::array<Colorref, kColorCount> kPalette;

// A generator of 0..32767 that starts from the same state in every run, so the palette picks
// (and so a first start's touch colours) are the same on every station.
class RandomSequence
{
public:
    int next()
    {
        m_state = m_state * 214013u + 2531011u;
        return int((m_state >> 16) & 0x7FFF);
    }

private:
    quint32 m_state = 1;
};

// Picks palette colours, never the same index twice in a row.
class PalettePicker
{
public:
    // The program's one picker.
    static PalettePicker &shared();

    Colorref pick();
    int lastPick() const { return m_lastPick; }

private:
    RandomSequence m_random;
    int m_lastPick = 0;
};

// PickPaletteColor() of the drawing window: a pick of the program's picker.
Colorref PickPaletteColor();
