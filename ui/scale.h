// The wizard's layout is written in units of a 96-DPI screen. Everything the
// window layer puts on the screen is scaled here by its window's DPI: one
// rule for positions, sizes, fonts and frames.
#pragma once

#include <windows.h>

namespace ui {

constexpr int kDesignDpi = 96;
// Messages of Windows 10 that the headers for the oldest supported version
// do not name: the window's new size is asked before a DPI change.
constexpr UINT kGetDpiScaledSize = 0x02E4;  // WM_GETDPISCALEDSIZE

// Layout units to pixels at `dpi` (rounded to the nearest pixel).
inline int Scale(int units, int dpi) { return MulDiv(units, dpi, kDesignDpi); }
// Pixels to the fewest layout units that cover them at `dpi`.
inline int Unscale(int pixels, int dpi) { return (pixels * kDesignDpi + dpi - 1) / dpi; }

// The system's DPI (the screen's LOGPIXELSY).
int SystemDpi();
// The DPI a window is shown at (GetDpiForWindow where Windows has it).
int WindowDpi(HWND window);
// The window size of a top-level window with this client area (in pixels),
// style and DPI.
SIZE WindowSizeForClient(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, int dpi);

// The program's font, "MS Sans Serif" 8 points, made for `dpi`; bold for
// page titles. Kept for the program's life.
HFONT Font(bool bold, int dpi);

}  // namespace ui
