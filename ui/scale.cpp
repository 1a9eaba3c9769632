#include "ui/scale.h"

namespace ui {

namespace {

// Calls that only newer Windows versions have are looked up when used, so
// that the program still starts on the older ones.
template <typename Function>
Function UserCall(const char* name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32"), name)));
}

}  // namespace

int SystemDpi() {
    // What GetDpiForSystem says, on every version of Windows.
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : kDesignDpi;
}

int WindowDpi(HWND window) {
    if (auto forWindow = UserCall<UINT(WINAPI*)(HWND)>("GetDpiForWindow"))
        if (const UINT dpi = window ? forWindow(window) : 0) return static_cast<int>(dpi);
    return SystemDpi();
}

SIZE WindowSizeForClient(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, int dpi) {
    RECT rect{0, 0, clientWidth, clientHeight};
    using Adjust = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
    auto adjust = UserCall<Adjust>("AdjustWindowRectExForDpi");
    if (!adjust || !adjust(&rect, style, FALSE, exStyle, static_cast<UINT>(dpi)))
        AdjustWindowRectEx(&rect, style, FALSE, exStyle);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// Made on the UI thread only (a plain static: no guard needed). The cache
// holds four scales in both weights; a fifth replaces the oldest entry, whose
// font is deleted: by then the windows have long left that scale.
HFONT Font(bool bold, int dpi) {
    struct Entry {
        int dpi;
        bool bold;
        HFONT font;
    };
    static Entry cache[8];
    static unsigned next = 0;
    for (const Entry& entry : cache)
        if (entry.font && entry.dpi == dpi && entry.bold == bold) return entry.font;
    LOGFONTA font{};
    font.lfHeight = -Scale(11, dpi);
    font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    lstrcpynA(font.lfFaceName, "MS Sans Serif", LF_FACESIZE);
    Entry& slot = cache[next++ % 8];
    if (slot.font) DeleteObject(slot.font);
    slot = Entry{dpi, bold, CreateFontIndirectA(&font)};
    return slot.font;
}

}  // namespace ui
