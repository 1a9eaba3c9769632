// The program's message box, found as a user sees it and answered.
#include "ui/dialogs.h"

#include <string>
#include <thread>

#include <windows.h>

#include <gtest/gtest.h>

namespace {

// Finds the error box of this process, checks it and presses OK.
struct ErrorBoxAnswer {
    std::string caption;
    std::string text;
    int visibleButtons = 0;
    bool errorIcon = false;
    bool found = false;
};

BOOL CALLBACK InspectChild(HWND child, LPARAM param) {
    auto& answer = *reinterpret_cast<ErrorBoxAnswer*>(param);
    char cls[32] = {};
    GetClassNameA(child, cls, sizeof cls);
    if (lstrcmpiA(cls, "Button") == 0 && IsWindowVisible(child)) ++answer.visibleButtons;
    if (lstrcmpiA(cls, "Static") == 0) {
        const HICON icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
        if (icon != nullptr && icon == LoadIconA(nullptr, IDI_HAND)) answer.errorIcon = true;
        char text[256] = {};
        GetWindowTextA(child, text, sizeof text);
        if (text[0] != '\0') answer.text = text;
    }
    return TRUE;
}

// Waits on a thread of its own for a visible box of this process, inspects
// it into `answer` and presses `button`.
std::thread PressWhenShown(ErrorBoxAnswer& answer, int button) {
    return std::thread([&answer, button] {
        const DWORD self = GetCurrentProcessId();
        for (int i = 0; i < 600 && !answer.found; ++i) {
            Sleep(100);
            HWND box = nullptr;
            while ((box = FindWindowExA(nullptr, box, "#32770", nullptr)) != nullptr) {
                DWORD pid = 0;
                GetWindowThreadProcessId(box, &pid);
                if (pid != self || !IsWindowVisible(box)) continue;
                char caption[64] = {};
                GetWindowTextA(box, caption, sizeof caption);
                answer.caption = caption;
                EnumChildWindows(box, InspectChild, reinterpret_cast<LPARAM>(&answer));
                answer.found = true;
                PostMessageA(box, WM_COMMAND, button, 0);
                break;
            }
        }
    });
}

TEST(Dialogs, ErrorBoxIsModalWithTheErrorIconAndOneButton) {
    ErrorBoxAnswer answer;
    std::thread presser = PressWhenShown(answer, IDOK);
    ui::ShowMessageBox("Please choose a folder.", ui::MessageKind::Error);
    presser.join();
    ASSERT_TRUE(answer.found);
    EXPECT_EQ(answer.caption, "Error");
    EXPECT_EQ(answer.text, "Please choose a folder.");
    EXPECT_EQ(answer.visibleButtons, 1);
    EXPECT_TRUE(answer.errorIcon);
}

// A file in use is asked about with Abort, Retry and Ignore; the button
// pressed comes back.
TEST(Dialogs, AbortRetryIgnoreGivesThePressedButton) {
    for (int button : {IDABORT, IDRETRY, IDIGNORE}) {
        ErrorBoxAnswer answer;
        std::thread presser = PressWhenShown(answer, button);
        const int pressed =
            ui::AskMessageBox("The file is in use.", ui::MessageKind::AbortRetryIgnore);
        presser.join();
        ASSERT_TRUE(answer.found);
        EXPECT_EQ(pressed, button);
        EXPECT_EQ(answer.caption, "Warning");
        EXPECT_EQ(answer.text, "The file is in use.");
        EXPECT_EQ(answer.visibleButtons, 3);
    }
}

}  // namespace
