/*
 * Ties Win32 windows to TControl objects and routes messages between them. The link runs both
 * ways: handle_ leads to the window, and the window's user data leads back to the object.
 * CreateHandle sets it up, ControlWindowProc uses it to pass messages to WindowProc, and
 * WindowProc hands a child's notifications back to that child's own object. Child positions are
 * kept in unscaled units and turned into pixels with the DPI of the topmost control.
 */
#include "ui/control.h"

#include "cmfunit/unicode.h"

#include <string_view>
#include <vector>

#include "ui/dialogs.h"

namespace ui {

namespace {

constexpr char kWindowClass[] = "OrvalentWindow";

}  // namespace

LRESULT CALLBACK ControlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

namespace {

void RegisterWindowClass() {
    // Set only on success, so after a failed registration the next CreateHandle tries again.
    static bool registered = false;
    if (registered) return;
    WNDCLASSEXA cls{};
    cls.cbSize = sizeof(cls);
    cls.lpfnWndProc = ControlWindowProc;
    cls.hInstance = GetModuleHandleA(nullptr);
    cls.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    // A system colour given as a class brush must be its index plus one.
    cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    cls.lpszClassName = kWindowClass;
    cls.hIcon = LoadIconA(cls.hInstance, "MAINICON");
    registered = RegisterClassExA(&cls) != 0;
}

}  // namespace

// Only records the arguments; there is no window until CreateHandle is called.
TControl::TControl(TControl* parent, const ControlArgs& args)
    : parent_(parent),
      id_(args.id),
      left_(args.left),
      top_(args.top),
      width_(args.width),
      height_(args.height),
      style_(args.style) {}

TControl::~TControl() {
    if (handle_) {
        // DestroyWindow sends messages before it returns. With the link cleared, FromHandle gives
        // null and they get default handling instead of reaching an object that is being
        // destroyed.
        SetWindowLongPtrA(handle_, GWLP_USERDATA, 0);
        DestroyWindow(handle_);
    }
}

void TControl::CreateHandle(const char* className, DWORD style, DWORD exStyle, const char* text,
                            HWND parentOverride, bool wide) {
    RegisterWindowClass();
    HWND parentWindow = parentOverride ? parentOverride : (parent_ ? parent_->Handle() : nullptr);
    // Compares the characters, not the pointers, so an equal name from elsewhere counts too.
    ownClass_ = std::string_view(className) == kWindowClass;
    const bool child = (style & WS_CHILD) != 0;
    // For a child window Win32 takes the control's id in the menu parameter.
    const auto menu = child ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(id_)) : nullptr;
    // A form's size is already in pixels; a child's is scaled.
    const int x = child ? Scaled(left_) : left_, y = child ? Scaled(top_) : top_;
    const int cx = child ? Scaled(width_) : width_, cy = child ? Scaled(height_) : height_;
    // Passing `this` lets ControlWindowProc link the object during creation. The converted strings
    // are temporaries that last until the call returns.
    handle_ = wide ? CreateWindowExW(exStyle, Utf8ToWide(className).data(), Utf8ToWide(text).data(),
                                     style, x, y, cx, cy, parentWindow, menu,
                                     GetModuleHandleA(nullptr), this)
                   : CreateWindowExA(exStyle, className, text, style, x, y, cx, cy, parentWindow,
                                     menu, GetModuleHandleA(nullptr), this);
    // handle_ is then null, which Visible, Text, SetBounds and the like test for, so they do
    // nothing or return an empty result.
    if (!handle_) return;
    // Our own class stored the object at WM_NCCREATE; standard controls get it here.
    SetWindowLongPtrA(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SendMessageA(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(Font()), FALSE);
}

// Only the topmost control's dpi_ counts, so a whole tree scales alike. The walk follows parent_,
// not a parentOverride given to CreateHandle.
int TControl::Dpi() const {
    const TControl* top = this;
    while (top->parent_) top = top->parent_;
    return top->dpi_;
}

int TControl::Scaled(int units) const { return Scale(units, Dpi()); }

int TControl::Unscaled(int pixels) const { return Unscale(pixels, Dpi()); }

HFONT TControl::Font() const { return ui::Font((style_ & kBold) != 0, Dpi()); }

// Takes the wrap width and returns the size in unscaled units, measuring in pixels between, so the
// result can go straight to SetBounds.
SIZE TControl::TextSize(const std::string& text, bool wordWrap, int wrapWidth) const {
    HDC dc = GetDC(handle_);
    HGDIOBJ old = SelectObject(dc, Font());
    RECT rect{0, 0, wordWrap ? Scaled(wrapWidth) : 0, 0};
    UINT flags =
        DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | (wordWrap ? DT_WORDBREAK : DT_SINGLELINE);
    // An empty text keeps the height of one line.
    const std::vector<wchar_t> wide = TextToWide(text.empty() ? " " : text);
    // The count leaves out the terminating zero at the vector's end. DT_CALCRECT only measures;
    // nothing is drawn.
    DrawTextW(dc, wide.data(), static_cast<int>(wide.size() - 1), &rect, flags);
    // The DC must get its former font back before it is released.
    SelectObject(dc, old);
    ReleaseDC(handle_, dc);
    return SIZE{Unscaled(rect.right - rect.left), Unscaled(rect.bottom - rect.top)};
}

// The topmost control's dpi_ must already hold the new value, since both the font and the scaling
// read it. BoundsChanged runs although the units are the same, because the size in pixels is not.
void TControl::DpiChanged() {
    if (!handle_) return;
    SendMessageA(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(Font()), FALSE);
    ApplyBounds();
    BoundsChanged();
}

const char* OwnWindowClass() { return kWindowClass; }

// Null also for a window whose user data is unset, as before WM_NCCREATE or once the destructor
// has cleared it.
TControl* TControl::FromHandle(HWND handle) {
    if (!handle) return nullptr;
    return reinterpret_cast<TControl*>(GetWindowLongPtrA(handle, GWLP_USERDATA));
}

void TControl::SetBounds(int left, int top, int width, int height) {
    // Compared before the fields are overwritten. A mere move does not call BoundsChanged.
    const bool resized = width != width_ || height != height_;
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    ApplyBounds();
    if (resized) BoundsChanged();
}

// Moves child windows only; for a top-level window SetBounds changes the stored fields and leaves
// the window where it is.
void TControl::ApplyBounds() {
    if (handle_ && (GetWindowLongA(handle_, GWL_STYLE) & WS_CHILD))
        MoveWindow(handle_, Scaled(left_), Scaled(top_), Scaled(width_), Scaled(height_), TRUE);
}

// Looks at the control's own style bit, so a shown control inside a hidden parent still counts as
// visible.
bool TControl::Visible() const {
    return handle_ && (GetWindowLongA(handle_, GWL_STYLE) & WS_VISIBLE);
}

void TControl::SetVisible(bool visible) {
    if (handle_) ShowWindow(handle_, visible ? SW_SHOW : SW_HIDE);
}

bool TControl::Enabled() const { return handle_ && IsWindowEnabled(handle_); }

void TControl::SetEnabled(bool enabled) {
    if (handle_) EnableWindow(handle_, enabled);
}

std::string TControl::Text() const {
    if (!handle_) return {};
    // The string's own buffer has room for the terminating null as well.
    std::string text(static_cast<size_t>(GetWindowTextLengthA(handle_)), '\0');
    const int got = GetWindowTextA(handle_, text.data(), static_cast<int>(text.size()) + 1);
    // The reported length may exceed the text actually copied, so the string is cut to what
    // arrived.
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

void TControl::SetText(const std::string& text) {
    if (handle_) SetWindowTextA(handle_, text.c_str());
}

// Windows sends a control's notifications to its parent; this finds the child's object and lets it
// answer. The `child != this` tests keep a control from treating its own handle as a child's.
LRESULT TControl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        // Zero for menu and accelerator commands, which have no control behind them.
        if (lParam) {
            if (TControl* child = FromHandle(reinterpret_cast<HWND>(lParam));
                child && child != this) {
                // The high word is the notification code; the id in the low word isn't needed, as
                // the handle already found the child.
                child->Command(HIWORD(wParam));
                return 0;
            }
        }
        break;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (TControl* child = FromHandle(header->hwndFrom); child && child != this)
            return child->Notify(header);
        break;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
        if (TControl* child = FromHandle(reinterpret_cast<HWND>(lParam)); child && child != this) {
            // A null brush means the child has no colour of its own, and the default handling
            // below chooses one.
            if (HBRUSH brush = child->ControlColor(reinterpret_cast<HDC>(wParam)))
                return reinterpret_cast<LRESULT>(brush);
        }
        break;
    default:
        break;
    }
    return DefWindowProcA(handle_, message, wParam, lParam);
}

// Creation sends messages before CreateWindowEx returns, so the link is made here at WM_NCCREATE
// for later ones such as WM_CREATE to reach the object. handle_ is set too because WindowProc
// passes it to DefWindowProcA. Messages that come even earlier find no object and get default
// handling.
LRESULT CALLBACK ControlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        auto* control = static_cast<TControl*>(create->lpCreateParams);
        control->handle_ = window;
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(control));
    }
    TControl* control = TControl::FromHandle(window);
    if (!control) return DefWindowProcA(window, message, wParam, lParam);
    return control->WindowProc(message, wParam, lParam);
}

// Uses the program's own window class, so notifications from controls placed in the panel pass
// through WindowProc to their objects. WS_EX_CONTROLPARENT lets Tab navigation enter the panel,
// and WS_CLIPCHILDREN keeps its background from being painted over the controls.
TPanel::TPanel(TControl& parent, const ControlArgs& args) : TControl(&parent, args) {
    CreateHandle(kWindowClass, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                 WS_EX_CONTROLPARENT, "");
}

}  // namespace ui
