/*
 * Builds each control on a standard Windows class or on the layer's own class, and turns what
 * happens to it into form events or repainting. Constructors make the window through CreateHandle;
 * later the parent's WindowProc calls Command, where buttons, check boxes and edit boxes pass the
 * events they care about to NotifyForm. Size changes arrive through BoundsChanged, where labels
 * measure themselves again and the page control refits its pages. Images and page controls handle
 * their own painting messages.
 */
#include "ui/controls.h"

#include "cmfunit/unicode.h"

#include <commctrl.h>

#include <vector>

namespace ui {

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

}  // namespace

TButton::TButton(TControl& parent, const ControlArgs& args) : TControl(&parent, args) {
    CreateHandle("BUTTON", kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, args.text);
}

// Public, so code can trigger the same form event as a real click.
void TButton::Click() { NotifyForm(); }

void TButton::Command(int code) {
    if (code == BN_CLICKED) Click();
}

TCheckBox::TCheckBox(TControl& parent, const ControlArgs& args) : TControl(&parent, args) {
    // With the AUTO styles Windows changes the tick itself before it sends BN_CLICKED, so Command
    // has only to report it.
    CreateHandle("BUTTON",
                 kChild | WS_TABSTOP | (args.style & kRadio ? BS_AUTORADIOBUTTON : BS_AUTOCHECKBOX),
                 0, args.text);
}

bool TCheckBox::Checked() const { return SendMessageA(handle_, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void TCheckBox::SetChecked(bool checked) {
    // BM_SETCHECK raises no BN_CLICKED, so the form is not told, and it does not untick the other
    // radio buttons of a group.
    SendMessageA(handle_, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void TCheckBox::Command(int code) {
    if (code == BN_CLICKED) NotifyForm();
}

TLabel::TLabel(TControl& parent, const ControlArgs& args)
    : TControl(&parent, args), wordWrap_(args.style & kWordWrap) {
    // SS_NOPREFIX matches the DT_NOPREFIX in TextSize, so the text is drawn as it was measured.
    CreateHandle("STATIC", kChild | SS_NOPREFIX | (wordWrap_ ? SS_LEFT : SS_LEFTNOWORDWRAP), 0,
                 args.text);
    AutoSize();
}

void TLabel::SetText(const std::string& text) {
    TControl::SetText(text);
    AutoSize();
}

// A wrapping label's height follows its width; a one-line label keeps the
// size of its text (which a new scale changes).
void TLabel::BoundsChanged() { AutoSize(); }

void TLabel::AutoSize() {
    // Setting the size below leads through SetBounds and BoundsChanged back to this method; the
    // flag makes that inner call return at once.
    if (sizing_ || !handle_) return;
    sizing_ = true;
    // Wrapping text is measured at the present width and changes only the height. A one-line text
    // measuring 80 by 13 units gives a label of 82 by 13.
    const SIZE size = TextSize(Text(), wordWrap_, Width());
    if (wordWrap_)
        SetHeight(size.cy);
    else  // a little slack: a narrow last glyph is otherwise clipped under Wine
        SetBounds(Left(), Top(), size.cx + 2, size.cy);
    sizing_ = false;
}

TEdit::TEdit(TControl& parent, const ControlArgs& args) : TControl(&parent, args) {
    const bool masked = (args.style & kMasked) != 0;
    // A masked box is created as a wide window, and the null parent override leaves the parent
    // object's window in use.
    CreateHandle("EDIT", kChild | WS_TABSTOP | ES_AUTOHSCROLL | (masked ? ES_PASSWORD : 0),
                 WS_EX_CLIENTEDGE, args.text, nullptr, masked);
}

std::string TEdit::Utf8Text() const {
    if (!Handle()) return {};
    // One more than the length, for the terminating null.
    std::vector<wchar_t> buffer(static_cast<std::size_t>(GetWindowTextLengthW(Handle())) + 1);
    const int got = GetWindowTextW(Handle(), buffer.data(), static_cast<int>(buffer.size()));
    std::string text = WideToUtf8(buffer.data(), got);
    // Clears the UTF-16 copy before its memory is freed. The returned UTF-8 string is the caller's
    // to clear.
    WipeText(buffer);
    return text;
}

void TEdit::SetUtf8Text(const std::string& text) {
    std::vector<wchar_t> wide = Utf8ToWide(text);
    if (Handle()) SetWindowTextW(Handle(), wide.data());
    WipeText(wide);
}

void TEdit::Wipe() {
    if (!Handle()) return;
    // As many blanks as the old text had characters: for 8 characters, 8 blanks and the null. They
    // are set before the empty text, so the order of the two calls matters.
    std::vector<wchar_t> blanks(static_cast<std::size_t>(GetWindowTextLengthW(Handle())) + 1, L' ');
    blanks.back() = L'\0';
    SetWindowTextW(Handle(), blanks.data());
    SetWindowTextW(Handle(), L"");
}

void TEdit::Command(int code) {
    // A one-line edit box also sends EN_CHANGE when its text is set by the program, so SetText,
    // SetUtf8Text and Wipe reach the form as typing does.
    if (code == EN_CHANGE) NotifyForm();
}

TMemo::TMemo(TControl& parent, const ControlArgs& args) : TControl(&parent, args) {
    CreateHandle("EDIT",
                 kChild | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY |
                     ES_AUTOVSCROLL | ES_AUTOHSCROLL,
                 WS_EX_CLIENTEDGE, args.text);
    // No length limit: a licence may be long.
    SendMessageA(handle_, EM_SETLIMITTEXT, 0, 0);
}

HBRUSH TMemo::ControlColor(HDC dc) {
    // Read-only, but shown like an ordinary text box.
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    // A system brush belongs to Windows and must not be deleted.
    return GetSysColorBrush(COLOR_WINDOW);
}

TProgressBar::TProgressBar(TControl& parent, const ControlArgs& args) : TControl(&parent, args) {
    CreateHandle(PROGRESS_CLASSA, kChild, 0, "");
    SendMessageA(handle_, PBM_SETRANGE32, 0, 100);
}

void TProgressBar::SetPosition(int position) {
    SendMessageA(handle_, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

TImage::TImage(TControl& parent, const ControlArgs& args, Picture draw)
    : TControl(&parent, args), draw_(draw) {
    // The picture is not made here but at the first WM_PAINT. draw_ is already set by then, as the
    // initialiser list runs before the window exists.
    CreateHandle(OwnWindowClass(), kChild, 0, "");
}

TImage::~TImage() {
    // Only the bitmap is freed here; the base destructor then destroys the window.
    if (bitmap_) DeleteObject(bitmap_);
}

LRESULT TImage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Reports the background as erased, since WM_PAINT fills the whole area anyway; erasing first
    // would flicker.
    if (message == WM_ERASEBKGND) return 1;
    if (message != WM_PAINT) return TControl::WindowProc(message, wParam, lParam);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(handle_, &paint);
    RECT area;
    GetClientRect(handle_, &area);
    // Drawn when first shown, and again at a new scale.
    if (draw_ && (!bitmap_ || bitmapDpi_ != Dpi())) {
        if (bitmap_) DeleteObject(bitmap_);
        bitmapDpi_ = Dpi();
        // If this gives null, the area is filled plainly and the next paint tries again.
        bitmap_ = draw_(bitmapDpi_);
    }
    BITMAP info{};
    // Reads the bitmap's real size, so the picture need not match the control's pixels exactly.
    if (bitmap_ && GetObjectA(bitmap_, sizeof(info), &info)) {
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(source, bitmap_);
        SetStretchBltMode(dc, HALFTONE);
        // Windows asks for the brush origin to be set again after choosing HALFTONE.
        SetBrushOrgEx(dc, 0, 0, nullptr);
        StretchBlt(dc, 0, 0, area.right, area.bottom, source, 0, 0, info.bmWidth, info.bmHeight,
                   SRCCOPY);
        // A bitmap still selected into a DC cannot be deleted, so it is taken out before the DC
        // goes.
        SelectObject(source, old);
        DeleteDC(source);
    } else {
        FillRect(dc, &area, GetSysColorBrush(COLOR_BTNSHADOW));
    }
    EndPaint(handle_, &paint);
    return 0;
}

TPageControl::TPageControl(TControl& parent, const ControlArgs& args) : TControl(&parent, args) {
    CreateHandle(OwnWindowClass(), kChild | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, "");
}

void TPageControl::AddPage(TControl& page) {
    // Only the pointer is kept: the page stays the caller's and must outlive its use here.
    pages_.push_back(&page);
    // Leaves room for the frame on all sides: a control 300 units wide gives a page at 2 that is
    // 296 wide.
    page.SetBounds(kFrame, kFrame, Width() - 2 * kFrame, Height() - 2 * kFrame);
    // The first page added becomes the active one; later ones start hidden.
    page.SetVisible(active_ == nullptr);
    if (!active_) active_ = &page;
}

void TPageControl::SetActivePage(TControl& page) {
    if (active_ == &page) return;
    // The new page is shown before the old one is hidden, so the area is not left empty in
    // between.
    page.SetVisible(true);
    if (active_) active_->SetVisible(false);
    active_ = &page;
}

void TPageControl::BoundsChanged() {
    // Hidden pages are resized too, so a page already fits when SetActivePage shows it.
    for (TControl* page : pages_)
        page->SetBounds(kFrame, kFrame, Width() - 2 * kFrame, Height() - 2 * kFrame);
}

LRESULT TPageControl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ERASEBKGND) {
        // The raised frame of a tab control's body.
        RECT area;
        GetClientRect(handle_, &area);
        auto dc = reinterpret_cast<HDC>(wParam);
        FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));
        // Drawn after the fill, which would otherwise cover the edge.
        DrawEdge(dc, &area, EDGE_RAISED, BF_RECT);
        return 1;
    }
    return TControl::WindowProc(message, wParam, lParam);
}

}  // namespace ui
