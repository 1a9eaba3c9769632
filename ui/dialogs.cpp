#include "ui/dialogs.h"

#include <windows.h>

namespace ui {

bool ShowMessageBox(const std::string& text, MessageKind kind) {
    HWND owner = GetActiveWindow();
    if (kind == MessageKind::Error) {
        MessageBoxA(owner, text.c_str(), "Error", MB_OK | MB_ICONERROR);
        return true;
    }
    return MessageBoxA(owner, text.c_str(), "Warning", MB_YESNO | MB_ICONWARNING) == IDYES;
}

}  // namespace ui
