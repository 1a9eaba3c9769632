/*
 * Creates, scales and shows the program's top-level windows and runs the loop that feeds them
 * messages. A form keeps its client size in layout units and works out its pixel size anew for a
 * DPI, at construction and when Windows reports a change. Run and ShowModal both pull messages and
 * pass them to DispatchOne, which offers them to dialog navigation before normal dispatch. A modal
 * loop ends once modalResult_ is set, by SetModalResult or by WM_CLOSE; the main loop ends with a
 * quit message, such as the one that destroying the main form posts.
 */
#include "ui/form.h"

#include <commctrl.h>
#include <objbase.h>

#include <string_view>

#include "ui/controls.h"

namespace ui {

TApplication Application;

namespace {

constexpr DWORD FormStyle(bool closeBox) {
    return WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN | (closeBox ? WS_SYSMENU : 0);
}

constexpr DWORD FormExStyle(bool owned) {
    return WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT | (owned ? 0 : WS_EX_APPWINDOW);
}

// A form's window is made at the system's DPI (its bounds in pixels); when it
// shows on a screen of another, WM_DPICHANGED scales it.
ControlArgs WindowArgs(const FormArgs& args) {
    const int dpi = SystemDpi();
    const SIZE size =
        WindowSizeForClient(Scale(args.clientWidth, dpi), Scale(args.clientHeight, dpi),
                            FormStyle(args.closeBox), FormExStyle(args.owner != nullptr), dpi);
    ControlArgs control;
    control.id = static_cast<short>(args.id);
    control.width = static_cast<short>(size.cx);
    control.height = static_cast<short>(size.cy);
    return control;
}

// Compares the class name, so a message box or another library's window does not get the forms'
// keyboard handling in DispatchOne.
bool IsOwnTopWindow(HWND window) {
    char name[64];
    return window && GetClassNameA(window, name, sizeof(name)) &&
           std::string_view(name) == OwnWindowClass();
}

}  // namespace

TForm::TForm(const FormArgs& args)
    : TControl(nullptr, WindowArgs(args)),
      clientWidth_(args.clientWidth),
      clientHeight_(args.clientHeight) {
    dpi_ = SystemDpi();
    CreateHandle(OwnWindowClass(), FormStyle(args.closeBox), FormExStyle(args.owner != nullptr),
                 args.caption.c_str(), args.owner);
    // The window may open on a screen of another DPI. No place is suggested, so it stays where it
    // is and only its size changes. A virtual call made during construction stops at TForm, so a
    // derived FormResize does not run yet.
    if (handle_ && WindowDpi(handle_) != dpi_) ChangeDpi(WindowDpi(handle_), nullptr);
}

SIZE TForm::WindowSizeAt(int dpi) const {
    return WindowSizeForClient(Scale(clientWidth_, dpi), Scale(clientHeight_, dpi),
                               static_cast<DWORD>(GetWindowLongA(handle_, GWL_STYLE)),
                               static_cast<DWORD>(GetWindowLongA(handle_, GWL_EXSTYLE)), dpi);
}

BOOL CALLBACK TForm::ScaleChild(HWND window, LPARAM) {
    if (TControl* control = FromHandle(window)) control->DpiChanged();
    return TRUE;
}

void TForm::ChangeDpi(int dpi, const RECT* suggested) {
    dpi_ = dpi;
    // Every control of this layer on the form, parents before their children.
    EnumChildWindows(handle_, ScaleChild, 0);
    const SIZE size = WindowSizeAt(dpi);
    RECT place;
    GetWindowRect(handle_, &place);
    if (suggested) place = *suggested;
    SetWindowPos(handle_, nullptr, place.left, place.top, size.cx, size.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // Where the frame is drawn at another scale than the one asked for, the
    // client area still gets exactly the layout's size.
    RECT client;
    GetClientRect(handle_, &client);
    // Example: 400 units at 120 DPI ask for 500 client pixels; if the client area came out 496
    // wide, the window grows by 4.
    width_ = size.cx + Scale(clientWidth_, dpi) - client.right;
    height_ = size.cy + Scale(clientHeight_, dpi) - client.bottom;
    if (width_ != size.cx || height_ != size.cy)
        SetWindowPos(handle_, nullptr, 0, 0, width_, height_,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Laid out again also when the window's size happens to stay.
    FormResize();
}

void TControl::NotifyForm() {
    TControl* top = this;
    while (top->parent_) top = top->parent_;
    // Every control is made on a form.
    static_cast<TForm*>(top)->ControlEvent(*this);
}

void TForm::SetActiveControl(TControl* control) {
    activeControl_ = control;
    if (control && Visible()) SetFocus(control->Handle());
}

void TForm::CentreOnScreen() {
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    RECT rect;
    GetWindowRect(handle_, &rect);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    SetWindowPos(handle_, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::Show() {
    FormShow();
    // FormShow has run by now, so a size it set is the one centred. Later calls leave the form
    // where the user moved it.
    if (!shown_) CentreOnScreen();
    shown_ = true;
    ShowWindow(handle_, SW_SHOWNORMAL);
    SetForegroundWindow(handle_);
    UpdateWindow(handle_);
    if (activeControl_) SetFocus(activeControl_->Handle());
}

void TForm::Close() {
    // Lets the WM_CLOSE below skip CloseQuery. SendMessageA returns only after the message is
    // handled, so the flag covers just this close.
    closing_ = true;
    SendMessageA(handle_, WM_CLOSE, 0, 0);
    closing_ = false;
}

ModalResult TForm::ShowModal() {
    modal_ = true;
    // A result left from an earlier run would end the loop at once.
    modalResult_ = ModalResult::None;
    HWND owner = GetWindow(handle_, GW_OWNER);
    if (owner) EnableWindow(owner, FALSE);
    CentreOnScreen();
    Show();
    MSG message;
    while (modalResult_ == ModalResult::None) {
        if (GetMessageA(&message, nullptr, 0, 0) <= 0) {
            // A quit request belongs to the outer loop.
            PostQuitMessage(static_cast<int>(message.wParam));
            modalResult_ = ModalResult::Cancel;
            break;
        }
        Application.DispatchOne(message);
    }
    // Re-enable the owner first, so that it takes the activation back.
    if (owner) EnableWindow(owner, TRUE);
    ShowWindow(handle_, SW_HIDE);
    if (owner) SetActiveWindow(owner);
    modal_ = false;
    return modalResult_;
}

LRESULT TForm::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        // The Escape key of the dialog navigation arrives as IDCANCEL.
        if (LOWORD(wParam) == IDCANCEL && !FromHandle(reinterpret_cast<HWND>(lParam))) {
            if (cancelButton_ && cancelButton_->Enabled()) cancelButton_->Click();
            return 0;
        }
        // Enter arrives as IDOK; with no control handle behind it no button is meant, so it is
        // dropped.
        if (LOWORD(wParam) == IDOK && lParam == 0) return 0;
        break;
    case WM_SIZE:
        FormResize();
        return 0;
    case kGetDpiScaledSize:
        // Scaled from the layout, not stretched from the old size.
        *reinterpret_cast<SIZE*>(lParam) = WindowSizeAt(static_cast<int>(LOWORD(wParam)));
        // TRUE tells Windows to use the size written above instead of its own proposal.
        return TRUE;
    case WM_DPICHANGED:
        ChangeDpi(LOWORD(wParam), reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_CLOSE:
        if (!closing_ && !CloseQuery()) return 0;
        if (modal_) {
            // A modal form is not destroyed here: setting a result ends the loop in ShowModal,
            // which hides the window, so the form can be shown again. A result already chosen is
            // kept.
            if (modalResult_ == ModalResult::None) modalResult_ = ModalResult::Cancel;
            return 0;
        }
        DestroyWindow(handle_);
        return 0;
    case WM_DESTROY:
        if (Application.MainForm() == this) Application.Terminate();
        return 0;
    default:
        break;
    }
    return TControl::WindowProc(message, wParam, lParam);
}

void TApplication::Initialize() {
    INITCOMMONCONTROLSEX controls{sizeof(controls),
                                  ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_TREEVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void TApplication::Run() {
    if (mainForm_) mainForm_->Show();
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchOne(message);
}

// PostQuitMessage queues the request for the calling thread, so this belongs on the thread that
// runs the loop.
void TApplication::Terminate() {
    terminated_ = true;
    PostQuitMessage(0);
}

void TApplication::ProcessMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // The peek has removed WM_QUIT, so it is posted again for the loop outside. Leaving at
            // once matters, as the next peek would find it again.
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        DispatchOne(message);
    }
}

void TApplication::DispatchOne(MSG& message) {
    HWND root = message.hwnd ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
    // IsDialogMessageA translates and dispatches what it accepts, so going on to the lines below
    // would deliver the message twice.
    if (IsOwnTopWindow(root) && IsDialogMessageA(root, &message)) return;
    TranslateMessage(&message);
    DispatchMessageA(&message);
}

}  // namespace ui
