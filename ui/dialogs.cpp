/*
 * Puts modal message boxes over the program's active window. Every overload ends in one switch,
 * which picks caption, icon and buttons from the kind. AskMessageBox returns the pressed button,
 * while ShowMessageBox reduces it to a bool.
 */
#include "ui/dialogs.h"

#include <windows.h>

#include "ui/form.h"

namespace ui {

namespace {

int Ask(const char* text, MessageKind kind) {
    HWND owner = GetActiveWindow();
    switch (kind) {
    case MessageKind::Error:
        return MessageBoxA(owner, text, "Error", MB_OK | MB_ICONERROR);
    case MessageKind::Information:
        return MessageBoxA(owner, text, Application.Title().c_str(), MB_OK | MB_ICONINFORMATION);
    case MessageKind::Question:
        return MessageBoxA(owner, text, "Warning", MB_YESNO | MB_ICONWARNING);
    case MessageKind::AbortRetryIgnore:
        break;
    }
    return MessageBoxA(owner, text, "Warning", MB_ABORTRETRYIGNORE | MB_ICONWARNING);
}

}  // namespace

int AskMessageBox(const std::string& text, MessageKind kind) { return Ask(text.c_str(), kind); }

bool ShowMessageBox(const char* text, MessageKind kind) {
    const int pressed = Ask(text, kind);
    // Answering a question with No gives false; an error box gives true whatever was pressed.
    return kind != MessageKind::Question || pressed == IDYES;
}

bool ShowMessageBox(const std::string& text, MessageKind kind) {
    return ShowMessageBox(text.c_str(), kind);
}

}  // namespace ui
