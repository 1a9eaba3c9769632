#include "ui/dialogs.h"

#include <windows.h>

#include "ui/form.h"

namespace ui {

bool ShowMessageBox(const char* text, MessageKind kind) {
    HWND owner = GetActiveWindow();
    if (kind == MessageKind::Error) {
        MessageBoxA(owner, text, "Error", MB_OK | MB_ICONERROR);
        return true;
    }
    if (kind == MessageKind::Information) {
        MessageBoxA(owner, text, Application.Title().c_str(), MB_OK | MB_ICONINFORMATION);
        return true;
    }
    return MessageBoxA(owner, text, "Warning", MB_YESNO | MB_ICONWARNING) == IDYES;
}

bool ShowMessageBox(const std::string& text, MessageKind kind) {
    return ShowMessageBox(text.c_str(), kind);
}

}  // namespace ui
