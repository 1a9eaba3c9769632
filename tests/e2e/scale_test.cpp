// The wizard at the scales of today's screens: started under a screen DPI of
// 96, 144 and 192 (Wine's LogPixels), every control lies inside its page
// and every text fits its control in the font the wizard shows it in; moved
// to a screen of another scale, the wizard lays itself out as one started
// there.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/controlids.h"
#include "tests/e2e/driver.h"

using namespace e2e;

namespace {

InstallerPlan ScalePlan() {
    InstallerPlan plan;
    plan.product.name = "Orvalent Scale Demo";
    plan.product.version = "3.0";
    plan.product.mainExe = "orvdemo.exe";
    plan.product.defaultFolder = "\\Glenthorpe E2E\\Scale Demo";
    plan.product.startMenuFolder = "\\Glenthorpe\\Scale Demo";
    plan.hasLicence = true;
    plan.licence = "ORVALENT DEMO LICENCE\r\n\r\nTry it.\r\n";
    plan.files = {FileOf("", "readme.txt", BytesOf("Read me.\r\n"))};
    return plan;
}

// A wizard started at a screen DPI.
class ScaledWizard {
public:
    explicit ScaledWizard(int dpi) : folder_("scale" + std::to_string(dpi)) {
        const std::string path = folder_ / "setup.exe";
        problem_ = BuildInstallerFile(ScalePlan(), path);
        if (!problem_.empty()) return;
        // Until the wizard shows: the program reads it as it starts.
        ScreenDpi screen(dpi);
        if (process_.Start(path, "")) form_ = process_.WaitForWizard();
        if (!form_) problem_ = "no wizard window";
        // The pages' texts are composed and laid out before the wizard shows.
    }
    ~ScaledWizard() {
        if (HWND cancel = Control(form_, ids::cancel)) {
            Click(cancel);
            if (HWND box = process_.WaitForMessageBox(5000)) Answer(box, IDYES);
        }
        process_.WaitForExit(5000);
    }
    ScaledWizard(const ScaledWizard&) = delete;
    ScaledWizard& operator=(const ScaledWizard&) = delete;
    const std::string& Problem() const { return problem_; }
    HWND Form() const { return form_; }
    HANDLE Process() const { return process_.Handle(); }

private:
    TempFolder folder_;
    SetupProcess process_;
    HWND form_ = nullptr;
    std::string problem_;
};

std::string ClassOf(HWND window) {
    char name[64] = "";
    GetClassNameA(window, name, sizeof(name));
    return name;
}

BOOL CALLBACK AddChild(HWND child, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
    return TRUE;
}

std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> found;
    EnumChildWindows(parent, AddChild, reinterpret_cast<LPARAM>(&found));
    return found;
}

// The wizard's font at `dpi`, "MS Sans Serif" 8 points, as a user sees it.
class ProgramFont {
public:
    ProgramFont(int dpi, bool bold) {
        LOGFONTA font{};
        font.lfHeight = -MulDiv(11, dpi, 96);
        font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
        font.lfCharSet = DEFAULT_CHARSET;
        lstrcpynA(font.lfFaceName, "MS Sans Serif", LF_FACESIZE);
        font_ = CreateFontIndirectA(&font);
    }
    ~ProgramFont() { DeleteObject(font_); }
    ProgramFont(const ProgramFont&) = delete;
    ProgramFont& operator=(const ProgramFont&) = delete;

    // DrawText's size of `text`, broken to `wrapWidth` pixels when given.
    SIZE Measure(const std::string& text, int wrapWidth = 0, UINT more = 0) const {
        HDC dc = GetDC(nullptr);
        HGDIOBJ old = SelectObject(dc, font_);
        RECT rect{0, 0, wrapWidth, 0};
        DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &rect,
                  DT_CALCRECT | DT_EXPANDTABS | more |
                      (wrapWidth ? DT_WORDBREAK | DT_NOPREFIX : DT_SINGLELINE));
        SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
        return SIZE{rect.right - rect.left, rect.bottom - rect.top};
    }

private:
    HFONT font_;
};

bool IsTitle(int id) {
    for (int title :
         {ids::welcometitle, ids::licensetitle, ids::passwordtitle, ids::destinationtitle,
          ids::installingtitle, ids::finishtitle, ids::uninstallfinishtitle})
        if (id == title) return true;
    return false;
}

constexpr int kPages[] = {ids::welcomepage,        ids::licensepage,    ids::passwordpage,
                          ids::destinationpage,    ids::installingpage, ids::finishpage,
                          ids::uninstallfinishpage};

// Reaching past its page, as the layout has it: the finish page's check
// boxes are indented 24 units under the label yet as wide as the label, so
// their (empty) right ends lie past the page's edge, where the page clips
// them. Their texts are checked to fit inside the page instead.
bool LaidOutPastThePage(int id) { return id == ids::launch || id == ids::readme; }

void ExpectEverythingInsideAndFitting(HWND form, int dpi) {
    SCOPED_TRACE("at " + std::to_string(dpi) + " DPI");
    const ProgramFont normal(dpi, false), bold(dpi, true);
    auto scaled = [&](int units) { return MulDiv(units, dpi, 96); };

    // The window is the layout's client area, scaled.
    RECT client;
    GetClientRect(form, &client);
    EXPECT_EQ(client.right, scaled(506));
    EXPECT_EQ(client.bottom, scaled(357));

    // The buttons and the page control inside the form.
    HWND mainback = Control(form, ids::mainback);
    for (int id : {ids::pages, ids::back, ids::next, ids::finish, ids::cancel}) {
        const RECT r = BoundsIn(Control(form, id), mainback);
        EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= client.right &&
                    r.bottom <= client.bottom)
            << "control " << id;
    }
    for (int id : {ids::back, ids::next, ids::finish, ids::cancel}) {
        HWND button = Control(form, id);
        const RECT r = BoundsIn(button, mainback);
        const SIZE text = normal.Measure(WindowText(button));
        EXPECT_LE(text.cx + scaled(8), r.right - r.left) << WindowText(button);
        EXPECT_LE(text.cy + scaled(6), r.bottom - r.top) << WindowText(button);
    }

    for (int pageId : kPages) {
        HWND page = Control(form, pageId);
        ASSERT_NE(page, nullptr);
        RECT area;
        GetClientRect(page, &area);
        for (HWND control : Children(page)) {
            const int id = GetDlgCtrlID(control);
            SCOPED_TRACE("page " + std::to_string(pageId) + ", control " + std::to_string(id));
            const RECT r = BoundsIn(control, page);
            const int width = r.right - r.left, height = r.bottom - r.top;
            const std::string text = WindowText(control), kind = ClassOf(control);
            const LONG style = GetWindowLongA(control, GWL_STYLE);
            EXPECT_GE(r.left, 0);
            EXPECT_GE(r.top, 0);
            EXPECT_LE(r.bottom, area.bottom);
            if (!LaidOutPastThePage(id)) {
                EXPECT_LE(r.right, area.right);
            }

            const ProgramFont& font = IsTitle(id) ? bold : normal;
            if (kind == "Static" && (style & SS_TYPEMASK) == SS_LEFT) {
                // A wrapped label: as high as its text broken to its width.
                EXPECT_LE(font.Measure(text.empty() ? " " : text, width).cy, height) << text;
            } else if (kind == "Static") {
                // A one-line label: sized to its text in the font made for
                // this scale (less than a layout unit to spare).
                const SIZE size = font.Measure(text, 0, DT_NOPREFIX);
                EXPECT_LE(size.cx, width) << text;
                EXPECT_LE(size.cy, height) << text;
                EXPECT_LT(height, size.cy + scaled(1) + 1) << text;
            } else if (kind == "Button" && (style & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
                // A check box: the box (13 pixels at 96 DPI), a gap and the text.
                const SIZE size = font.Measure(text);
                EXPECT_LE(scaled(16) + size.cx,
                          LaidOutPastThePage(id) ? area.right - r.left : width)
                    << text;
                EXPECT_LE(size.cy, height) << text;
            } else if (kind == "Button") {
                const SIZE size = font.Measure(text);
                EXPECT_LE(size.cx + scaled(8), width) << text;
                EXPECT_LE(size.cy + scaled(4), height) << text;
            } else if (kind == "Edit" && !(style & ES_MULTILINE)) {
                // One line of text inside the sunken frame.
                EXPECT_LE(font.Measure("Xg").cy + 4, height);
            }
        }
    }
}

TEST(Scale, EveryControlInsideItsPageAndEveryTextFittingAtEveryScale) {
    for (int dpi : {96, 144, 192}) {
        ScaledWizard wizard(dpi);
        ASSERT_EQ(wizard.Problem(), "") << dpi;
        ExpectEverythingInsideAndFitting(wizard.Form(), dpi);
    }
}

// Every control of the wizard by id, with its bounds in the form's client area.
std::map<int, RECT> Layout(HWND form) {
    std::map<int, RECT> layout;
    for (HWND control : Children(form)) layout[GetDlgCtrlID(control)] = BoundsIn(control, form);
    return layout;
}

void ExpectSameLayout(const std::map<int, RECT>& got, const std::map<int, RECT>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (const auto& [id, want] : expected) {
        const auto found = got.find(id);
        ASSERT_NE(found, got.end()) << id;
        const RECT& r = found->second;
        EXPECT_TRUE(r.left == want.left && r.top == want.top && r.right == want.right &&
                    r.bottom == want.bottom)
            << "control " << id << ": " << r.left << "," << r.top << "-" << r.right << ","
            << r.bottom << " where " << want.left << "," << want.top << "-" << want.right << ","
            << want.bottom;
    }
}

// Sends WM_DPICHANGED as Windows does when the window moves to a screen of
// `dpi`. Its rectangle is passed by address: the same address is made to
// hold it in both processes, so it arrives whether or not the message's
// data is copied across.
bool SendDpiChange(const ScaledWizard& wizard, int dpi) {
    RECT window;
    GetWindowRect(wizard.Form(), &window);
    // An address free in both processes: the first of a few candidates.
    void* local = nullptr;
    void* remote = nullptr;
    for (std::uintptr_t at = 0x20000000; !remote && at < 0x70000000; at += 0x01000000) {
        local = VirtualAlloc(reinterpret_cast<void*>(at), sizeof(RECT), MEM_RESERVE | MEM_COMMIT,
                             PAGE_READWRITE);
        if (!local) continue;
        remote = VirtualAllocEx(wizard.Process(), local, sizeof(RECT), MEM_RESERVE | MEM_COMMIT,
                                PAGE_READWRITE);
        if (!remote) VirtualFree(local, 0, MEM_RELEASE);
    }
    if (!remote) {
        ADD_FAILURE() << "no address free in both processes";
        return false;
    }
    *static_cast<RECT*>(local) = window;
    bool sent = WriteProcessMemory(wizard.Process(), remote, &window, sizeof(window), nullptr);
    DWORD_PTR result = 0;
    if (sent)
        sent = SendMessageTimeoutA(wizard.Form(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                                   reinterpret_cast<LPARAM>(remote), SMTO_NORMAL, kWaitMs,
                                   &result) != 0;
    VirtualFreeEx(wizard.Process(), remote, 0, MEM_RELEASE);
    VirtualFree(local, 0, MEM_RELEASE);
    return sent;
}

TEST(Scale, MovedToAScreenOfAnotherScaleTheWizardIsLaidOutForIt) {
    std::map<int, RECT> at192;
    {
        ScaledWizard there(192);
        ASSERT_EQ(there.Problem(), "");
        at192 = Layout(there.Form());
    }
    ScaledWizard wizard(96);
    ASSERT_EQ(wizard.Problem(), "");
    const std::map<int, RECT> at96 = Layout(wizard.Form());

    ASSERT_TRUE(SendDpiChange(wizard, 192));
    ExpectSameLayout(Layout(wizard.Form()), at192);
    ExpectEverythingInsideAndFitting(wizard.Form(), 192);

    ASSERT_TRUE(SendDpiChange(wizard, 96));
    ExpectSameLayout(Layout(wizard.Form()), at96);
    ExpectEverythingInsideAndFitting(wizard.Form(), 96);
}

}  // namespace
