// Whole installs of real installers, driven through the wizard.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "engine/registration.h"
#include "app/controlids.h"
#include "cmfunit/folders.h"
#include "cmfunit/text.h"
#include "tests/common/productplaces.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/machinestate.h"

using namespace e2e;

namespace {

// Position and size in whole pixels. The layout rows are written as sums of tops, heights, lefts
// and widths, so this form fits them better than the RECT with its right and bottom edges.
struct Box {
    int left, top, width, height;
};

// Measures a control against its own parent, so a label's numbers count from its page and a page's
// numbers from the window that holds the pages. Left 6 and right 500 become left 6 and width 494.
Box BoundsOf(HWND control) {
    const RECT r = BoundsIn(control, GetParent(control));
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// Drops one trailing backslash because the product folders in the plans begin with one.
// "C:\Program Files" joined with "\Glenthorpe E2E\Demo Plain" then has a single separator. A
// missing registry value gives an empty string, which is returned as it is.
std::string ProgramFilesFolder() {
    std::string folder =
        ReadMachineValue("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir");
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    return folder;
}

// Windows gives this path without a trailing backslash unless the folder is a drive's root, so the
// result can stand between the quotes of the refusal message as well as in the destination box.
std::string WindowsFolder() {
    char path[MAX_PATH];
    GetWindowsDirectoryA(path, MAX_PATH);
    return path;
}

// A product whose name holds blanks, with a main program that leaves a
// marker when it runs, a readme and a file in a subfolder.
InstallerPlan SamplePlan(const std::string& tag, bool withLicence) {
    // The tag goes into the product's name, its destination and its start menu folder, which keeps
    // the tests' products apart. The main program's name does not depend on it, so a test that
    // needs an App Paths key of its own has to replace both mainExe and the name of files[0].
    InstallerPlan plan;
    plan.product.name = "Orvalent Demo " + tag;
    plan.product.version = "2.5 beta";
    plan.product.mainExe = "orvdemo.exe";
    plan.product.defaultFolder = "\\Glenthorpe E2E\\Demo " + tag;
    plan.product.startMenuFolder = "\\Glenthorpe\\Demo " + tag;
    plan.hasLicence = withLicence;
    plan.licence =
        "ORVALENT DEMO LICENCE\r\n\r\n1. You may try this product.\r\n2. That is all.\r\n";
    ArchiveFile exe;
    exe.fileName = "orvdemo.exe";
    // The main program is a real executable read from disk, because the finish page may have to
    // start it. The other two files are made from text here.
    exe.data = ReadBytes(DemoProgramPath());
    ArchiveFile readme;
    readme.fileName = "readme.txt";
    readme.data = BytesOf("Read me: the demo product of the end-to-end tests.\r\n");
    ArchiveFile guide;
    guide.fileName = "guide.txt";
    // The folder carries a leading backslash and no trailing one. Code that joins it to a
    // destination has to allow for that: "dest" needs nothing in between, while "dest\" must lose
    // one of the two backslashes.
    guide.relativeFolder = "\\docs\\en";
    guide.data = BytesOf("A guide in a nested folder.\r\n");
    // Tests pick files by position: 0 is the main program, 1 the readme and 2 the guide. A new
    // file belongs at the end, or those indexes point at the wrong data.
    plan.files = {exe, readme, guide};
    return plan;
}

// A started installer with its wizard found.
class Wizard {
public:
    // Builds the installer in a folder of its own, starts it and waits for the window. A
    // constructor cannot use the ASSERT macros, so problems are kept for Ready() and Problem(),
    // which a test has to check before it touches any control.
    Wizard(const InstallerPlan& plan, const std::string& tag, const std::string& arguments = "")
        : folder_(tag) {
        path_ = folder_ / ("setup-" + tag + ".exe");
        built_ = BuildInstallerFile(plan, path_);
        // An empty build message means success. The condition stops at the first step that fails,
        // so nothing is started after a failed build, and form_ stays null if the build or the
        // start fails.
        if (built_.empty() && process_.Start(path_, arguments)) form_ = process_.WaitForWizard();
    }
    bool Ready() const { return form_ != nullptr; }
    // Useful when Ready() is false. A build error is handed on in its own words; an empty one
    // means that the build worked, so either the start failed or no window came.
    std::string Problem() const { return built_.empty() ? "no wizard window" : built_; }
    HWND Form() const { return form_; }
    // Looks the control up by its id at every call, so tests can write w[ids::next] without
    // keeping handles of their own.
    HWND operator[](int id) const { return Control(form_, id); }
    SetupProcess& Process() { return process_; }
    // Holds the installer; removed once the process has ended.
    const TempFolder& Folder() const { return folder_; }

    // A page is a window with an id like any other control, and the page the user is on is the one
    // that is visible.
    bool PageShown(int page) const { return IsShown(Control(form_, page)); }
    bool WaitForPage(int page, DWORD timeoutMs = kWaitMs) const {
        return WaitUntil([&] { return PageShown(page); }, timeoutMs);
    }
    // Clicks and waits until `page` shows.
    bool ClickTo(int button, int page) const {
        // The page is not waited for when the click itself fails. This suits clicks that lead
        // directly to a page. Where a message box comes first, tests call Click and answer the
        // box, since the page would not appear until then.
        return Click(Control(form_, button)) && WaitForPage(page);
    }
    // Clicks a check box and waits for the tick to change.
    bool Toggle(int box) const {
        // The tick is read before the click, because the wizard is another process and may react
        // at once. A click that leaves the tick as it was runs into the time limit and gives
        // false, so a choice such as ids::justme may be toggled only while it is not yet chosen.
        HWND control = Control(form_, box);
        const bool before = IsChecked(control);
        return Click(control) && WaitUntil([&] { return IsChecked(control) != before; });
    }
    void Screenshot(const std::string& name) const { SaveScreenshot(form_, name); }

private:
    // Declared before process_, so it is destroyed after it. With the order reversed, the folder
    // would be removed while the installer in it might still be running.
    TempFolder folder_;
    std::string path_, built_;
    SetupProcess process_;
    HWND form_ = nullptr;
};

// The constants below fill these fields by position, so a change of order here needs the same
// change in each of them.
struct ButtonStates {
    bool backEnabled, nextEnabled, nextShown, finishShown, cancelEnabled;
};

// The button-state table, page by page.
void ExpectButtons(const Wizard& w, ButtonStates expected, const char* page) {
    // Adds the page's name to every failure below. The same checks run many times in one test, and
    // the line number alone would not tell which visit failed.
    SCOPED_TRACE(page);
    HWND back = w[ids::back], next = w[ids::next], finish = w[ids::finish], cancel = w[ids::cancel];
    // The wizard changes its buttons in its own process some time after a click, so the whole set
    // is polled for up to five seconds. Next's enabled state is compared here even while Next is
    // hidden, so kFinish's second value has to match as well.
    EXPECT_TRUE(WaitUntil(
        [&] {
            return IsEnabled(back) == expected.backEnabled &&
                   IsEnabled(next) == expected.nextEnabled && IsShown(next) == expected.nextShown &&
                   IsShown(finish) == expected.finishShown &&
                   IsEnabled(cancel) == expected.cancelEnabled;
        },
        5000));
    // The wait above reports only that something did not match. These single checks then name the
    // button that differs.
    EXPECT_EQ(IsEnabled(back), expected.backEnabled);
    EXPECT_EQ(IsShown(next), expected.nextShown);
    if (expected.nextShown) {
        EXPECT_EQ(IsEnabled(next), expected.nextEnabled);
    }
    EXPECT_EQ(IsShown(finish), expected.finishShown);
    EXPECT_EQ(IsEnabled(cancel), expected.cancelEnabled);
    EXPECT_TRUE(IsShown(back)) << "back is always visible";
}

// The values stand for Back enabled, Next enabled, Next shown, Finish shown and Cancel enabled. In
// each set exactly one of Next and Finish is shown, as the two share one place in the window.
constexpr ButtonStates kWelcome{false, true, true, false, true};
constexpr ButtonStates kLicenceAgreed{true, true, true, false, true};
constexpr ButtonStates kLicenceNotAgreed{true, false, true, false, true};
// The same values as on the agreed licence page: both directions are open. The scope page is
// checked against this set too.
constexpr ButtonStates kDestination{true, true, true, false, true};
// During the install Next stays visible but cannot be used, and Cancel remains enabled.
constexpr ButtonStates kInstalling{false, false, true, false, true};
// Finish is the one way on from here: Back and Cancel are disabled and Next is hidden.
constexpr ButtonStates kFinish{false, false, false, true, false};

void ExpectText(const Wizard& w, int id, const std::string& expected) {
    EXPECT_EQ(WindowText(w[id]), expected) << "control " << id;
}

// Every row of the layout table, against the sizes read back from the
// running wizard (real font metrics).
void ExpectLayout(const Wizard& w) {
    // Reads the bounds afresh at each use. Controls on hidden pages can be measured as well, so a
    // single call covers all the rows without walking through the wizard.
    auto B = [&](int id) { return BoundsOf(w[id]); };
    RECT client;
    GetClientRect(w.Form(), &client);
    EXPECT_EQ(client.right, 506);
    EXPECT_EQ(client.bottom, 357);
    const Box mainback = B(ids::mainback);
    const int MW = mainback.width, MH = mainback.height;
    EXPECT_EQ(MW, 506);
    EXPECT_EQ(MH, 357);
    // Widths that are not fixed numbers are taken from the window itself, and the rows below check
    // how the controls lie in relation to each other.
    const Box pages = B(ids::pages), cancel = B(ids::cancel), next = B(ids::next),
              back = B(ids::back), finish = B(ids::finish);
    EXPECT_EQ(cancel.width, 81);
    EXPECT_EQ(cancel.height, 26);
    EXPECT_EQ(pages.top, 5);
    EXPECT_EQ(pages.left, 6);
    EXPECT_EQ(pages.width, MW - 12);
    // With a height of 357 and a Cancel button of 26, the pages are 314 high and end at 319.
    // Cancel then starts at 325 and ends at 351, which leaves 6 pixels to the bottom edge.
    EXPECT_EQ(pages.height, MH - cancel.height - 17);
    EXPECT_EQ(cancel.top, pages.top + pages.height + 6);
    EXPECT_EQ(cancel.left, MW - cancel.width - 6);
    EXPECT_EQ(next.top, cancel.top);
    EXPECT_EQ(next.left, cancel.left - next.width - 6);
    EXPECT_EQ(back.top, next.top);
    // Back touches Next without a gap, while 6 pixels lie between Next and Cancel.
    EXPECT_EQ(back.left, next.left - back.width);
    // Finish takes Next's top left corner, because it replaces Next on the last page.
    EXPECT_EQ(finish.top, next.top);
    EXPECT_EQ(finish.left, next.left);

    // The welcome page supplies the width and height for the rows that follow. The loop makes sure
    // that the other pages have the same size, so those numbers hold for their controls too.
    const Box page = B(ids::welcomepage);
    const int PW = page.width, PH = page.height;
    for (int id : {ids::licensepage, ids::destinationpage, ids::installingpage, ids::finishpage}) {
        EXPECT_EQ(B(id).width, PW);
        EXPECT_EQ(B(id).height, PH);
    }
    const Box image = B(ids::welcomeimage);
    EXPECT_EQ(image.left, 0);
    EXPECT_EQ(image.width, 150);
    EXPECT_EQ(image.height, PH);
    // The left edge of the text beside the picture: 0 + 150 + 16 = 166.
    const int X = image.left + image.width + 16;

    const Box welcometitle = B(ids::welcometitle), welcomelabel = B(ids::welcomelabel),
              closeall = B(ids::closeall), clicknext1 = B(ids::clicknext1);
    EXPECT_EQ(welcometitle.left, X);
    EXPECT_EQ(welcometitle.top, 16);
    EXPECT_EQ(welcometitle.width, PW - welcometitle.left - 16);
    EXPECT_EQ(welcomelabel.left, welcometitle.left);
    EXPECT_EQ(welcomelabel.top, 64);
    EXPECT_EQ(welcomelabel.width, PW - welcomelabel.left - 16);
    // Depends on the height of the wrapped label above it. A label 26 pixels high puts this one at
    // 64 + 26 + 32 = 122, and a longer product name that needs another line pushes it further
    // down.
    EXPECT_EQ(closeall.top, welcomelabel.top + welcomelabel.height + 32);
    EXPECT_EQ(closeall.left, welcometitle.left);
    EXPECT_EQ(closeall.width, welcometitle.width);
    EXPECT_EQ(clicknext1.left, welcometitle.left);
    // Counted from the bottom of the page, so it does not move when the texts above it grow.
    EXPECT_EQ(clicknext1.top, PH - clicknext1.height - 16);

    const Box licensetitle = B(ids::licensetitle), licenselabel = B(ids::licenselabel),
              license = B(ids::license), agree = B(ids::agree);
    // Titles on this page start at 16 and not at the text column of the welcome page.
    EXPECT_EQ(licensetitle.top, 16);
    EXPECT_EQ(licensetitle.left, 16);
    EXPECT_EQ(licenselabel.top, licensetitle.top + licensetitle.height + 16);
    EXPECT_EQ(licenselabel.left, licensetitle.left);
    EXPECT_EQ(license.top, licenselabel.top + licenselabel.height + 8);
    EXPECT_EQ(license.left, licensetitle.left);
    EXPECT_EQ(license.width, PW - license.left - 16);
    // The text box takes the height left over. The 32 is made of 16 pixels above the check box and
    // 16 below it, so the check box ends 16 pixels above the page's bottom whatever the label's
    // height is.
    EXPECT_EQ(license.height, PH - license.top - agree.height - 32);
    EXPECT_EQ(agree.top, license.top + license.height + 16);
    EXPECT_EQ(agree.left, license.left);

    const Box destinationtitle = B(ids::destinationtitle),
              installpathlabel = B(ids::installpathlabel), installpath = B(ids::installpath),
              change = B(ids::change), clicknext2 = B(ids::clicknext2);
    EXPECT_EQ(destinationtitle.top, 16);
    EXPECT_EQ(destinationtitle.left, welcometitle.left);
    EXPECT_EQ(installpathlabel.top, welcomelabel.top);
    EXPECT_EQ(installpathlabel.left, destinationtitle.left);
    EXPECT_EQ(installpathlabel.width, PW - installpathlabel.left - 16);
    EXPECT_EQ(installpath.top, installpathlabel.top + installpathlabel.height + 8);
    EXPECT_EQ(installpath.left, installpathlabel.left);
    // The 24 is the gap of 8 before the button plus the right margin of 16, so the button's right
    // edge comes out at PW - 16.
    EXPECT_EQ(installpath.width, PW - installpath.left - change.width - 24);
    EXPECT_EQ(change.width, 65);
    EXPECT_EQ(change.height, 22);
    EXPECT_EQ(change.top, installpath.top);
    EXPECT_EQ(change.left, installpath.left + installpath.width + 8);
    EXPECT_EQ(clicknext2.top, clicknext1.top);
    EXPECT_EQ(clicknext2.left, clicknext1.left);
    EXPECT_EQ(clicknext2.width, installpathlabel.width);

    const Box installingtitle = B(ids::installingtitle), installinglabel = B(ids::installinglabel),
              installprogress = B(ids::installprogress);
    EXPECT_EQ(installingtitle.top, 16);
    EXPECT_EQ(installingtitle.left, welcometitle.left);
    EXPECT_EQ(installinglabel.top, installpathlabel.top);
    EXPECT_EQ(installinglabel.left, installingtitle.left);
    EXPECT_EQ(installinglabel.width, PW - installinglabel.left - 16);
    // The bar follows the wrapped label, so it also moves when a long product name takes more than
    // one line.
    EXPECT_EQ(installprogress.top, installinglabel.top + installinglabel.height + 8);
    EXPECT_EQ(installprogress.left, installingtitle.left);
    EXPECT_EQ(installprogress.width, PW - installprogress.left - 16);
    EXPECT_EQ(installprogress.height, 25);

    const Box finishtitle = B(ids::finishtitle), finishlabel = B(ids::finishlabel),
              launch = B(ids::launch), readme = B(ids::readme), clickfinish = B(ids::clickfinish);
    EXPECT_EQ(finishtitle.top, 16);
    EXPECT_EQ(finishtitle.left, welcometitle.left);
    EXPECT_EQ(finishlabel.top, 64);
    EXPECT_EQ(finishlabel.left, finishtitle.left);
    EXPECT_EQ(finishlabel.width, PW - finishlabel.left - 16);
    EXPECT_EQ(launch.top, finishlabel.top + finishlabel.height + 32);
    // The check boxes are indented by 24 pixels but keep the label's full width.
    EXPECT_EQ(launch.left, finishlabel.left + 24);
    EXPECT_EQ(launch.width, finishlabel.width);
    EXPECT_EQ(readme.top, launch.top + 32);
    EXPECT_EQ(readme.left, launch.left);
    EXPECT_EQ(readme.width, launch.width);
    EXPECT_EQ(clickfinish.left, clicknext2.left);
    EXPECT_EQ(clickfinish.top, clicknext2.top);

    // These controls exist in an install run too, although their page is used by the uninstall, so
    // they can be measured here.
    const Box uninstallfinishtitle = B(ids::uninstallfinishtitle),
              uninstallfinishlabel = B(ids::uninstallfinishlabel),
              clickfinish2 = B(ids::clickfinish2);
    EXPECT_EQ(uninstallfinishtitle.top, 16);
    EXPECT_EQ(uninstallfinishtitle.left, welcometitle.left);
    EXPECT_EQ(uninstallfinishlabel.top, 64);
    EXPECT_EQ(uninstallfinishlabel.left, uninstallfinishtitle.left);
    EXPECT_EQ(uninstallfinishlabel.width, PW - uninstallfinishlabel.left - 16);
    EXPECT_EQ(clickfinish2.left, clicknext1.left);
    EXPECT_EQ(clickfinish2.top, clicknext1.top);

    // Word-wrapped labels are as high as their text needs: nothing clipped,
    // and the controls below them move down with them.
    for (int id : {ids::welcometitle, ids::welcomelabel, ids::closeall, ids::installpathlabel,
                   ids::clicknext2, ids::installinglabel, ids::finishlabel}) {
        // The expected height is worked out from the text and width the label has right now. That
        // lets the same rows hold after the wizard has put in other texts, and it is why the
        // layout is checked both on the welcome and on the finish page.
        const Box label = B(id);
        EXPECT_EQ(label.height,
                  WrappedTextHeight(WindowText(w[id]), label.width, id == ids::welcometitle))
            << "label " << id;
    }
}

// Closes the sample program's greeting, wherever it comes from.
void CloseDemoGreeting() {
    // The class name is the one Windows gives to dialogs, message boxes included. The message is
    // posted, so this returns without waiting for the box to close, and it does nothing when no
    // such box is open.
    if (HWND box = FindWindowA("#32770", "Orvalent Demo")) PostMessageA(box, WM_COMMAND, IDOK, 0);
}

}  // namespace

// Install mode with a licence: every page's composed texts and button states,
// the licence navigation, the layout, a typed destination, the install itself
// and Finish starting the product and opening its readme.
TEST(Wizard, LicencedInstallShowsEveryPageAndFinishes) {
    // The tag goes into the product's name, while the lower-case word given to the wizard names
    // the temporary folder and the setup file.
    const std::string tag = "Licenced";
    const InstallerPlan plan = SamplePlan(tag, true);
    Wizard w(plan, "licenced");
    // A failed ASSERT leaves the test at once. Without it, every later line would work on a null
    // window.
    ASSERT_TRUE(w.Ready()) << w.Problem();
    const std::string pn = plan.product.name;

    // Welcome.
    EXPECT_EQ(WindowText(w.Form()), pn + " Installer - Orvalent");
    EXPECT_TRUE(w.PageShown(ids::welcomepage));
    ExpectText(w, ids::welcometitle, "Welcome to the " + pn + " installer!");
    ExpectText(w, ids::welcomelabel, "Orvalent will install " + pn + " 2.5 beta on your computer.");
    ExpectText(w, ids::closeall,
               "It is recommended that you close all other applications before continuing.");
    ExpectText(w, ids::clicknext1, "Click 'Next' to continue.");
    ExpectText(w, ids::back, "<  &Back");
    ExpectText(w, ids::next, "&Next  >");
    ExpectText(w, ids::finish, "&Finish");
    ExpectText(w, ids::cancel, "&Cancel");
    ExpectButtons(w, kWelcome, "welcome");
    // Measured before any page is left, with the texts of the start in place.
    ExpectLayout(w);
    w.Screenshot("1-welcome");

    // Licence: Next waits for the tick.
    ASSERT_TRUE(w.ClickTo(ids::next, ids::licensepage));
    ExpectText(w, ids::licensetitle, "License Agreement");
    ExpectText(w, ids::licenselabel, "Please read the following license agreement carefully.");
    ExpectText(w, ids::license, plan.licence);
    ExpectText(w, ids::agree, "I have read and agree to the terms of the license agreement.");
    EXPECT_FALSE(IsChecked(w[ids::agree]));
    ExpectButtons(w, kLicenceNotAgreed, "licence, not agreed");
    ASSERT_TRUE(w.Toggle(ids::agree));
    ExpectButtons(w, kLicenceAgreed, "licence, agreed");
    ASSERT_TRUE(w.Toggle(ids::agree));
    ExpectButtons(w, kLicenceNotAgreed, "licence, tick taken back");
    ASSERT_TRUE(w.Toggle(ids::agree));
    w.Screenshot("2-licence");
    // Back to the welcome page and forward again: the tick is kept.
    ASSERT_TRUE(w.ClickTo(ids::back, ids::welcomepage));
    ExpectButtons(w, kWelcome, "welcome again");
    ASSERT_TRUE(w.ClickTo(ids::next, ids::licensepage));
    EXPECT_TRUE(IsChecked(w[ids::agree]));
    ExpectButtons(w, kLicenceAgreed, "licence, second visit");

    // Destination, and Back from it to the licence page.
    ASSERT_TRUE(w.ClickTo(ids::next, ids::destinationpage));
    ExpectText(w, ids::destinationtitle, "Destination");
    ExpectText(w, ids::installpathlabel, "Install " + pn + " to:");
    // The default is the full path, with the Program Files folder already in front of the
    // product's own folder.
    ExpectText(w, ids::installpath, ProgramFilesFolder() + plan.product.defaultFolder);
    ExpectText(w, ids::clicknext2, "Click 'Next' to begin installing " + pn + ".");
    ExpectText(w, ids::change, "Change...");
    ExpectButtons(w, kDestination, "destination");
    w.Screenshot("3-destination");
    ASSERT_TRUE(w.ClickTo(ids::back, ids::licensepage));
    ExpectButtons(w, kLicenceAgreed, "licence, back from destination");
    ASSERT_TRUE(w.ClickTo(ids::next, ids::destinationpage));

    // A typed destination is used exactly as typed (trailing backslash too).
    const std::string dest = w.Folder() / "typed dest\\";
    // The folder ends with a backslash on purpose, so every path below is built by adding the name
    // directly. The registered values checked later have to keep that backslash too.
    SetWindowTextRemote(w[ids::installpath], dest);
    ASSERT_TRUE(w.ClickTo(ids::next, ids::installingpage));
    ExpectText(w, ids::installingtitle, "Installation in Progress");
    ExpectText(w, ids::installinglabel, "Installing " + pn + "...");

    // Finish.
    ASSERT_TRUE(w.WaitForPage(ids::finishpage, kInstallWaitMs));
    ExpectButtons(w, kFinish, "finish");
    ExpectText(w, ids::finishtitle, "Installation Completed!");
    ExpectText(w, ids::finishlabel, pn + " was successfully installed on your computer.");
    ExpectText(w, ids::launch, "Run " + pn + ".");
    ExpectText(w, ids::readme, "View the readme file.");
    ExpectText(w, ids::clickfinish, "Click 'Finish' to exit Orvalent.");
    // The starting state of the two boxes matters to the steps below: one Toggle of the readme box
    // gives both ticked.
    EXPECT_TRUE(IsChecked(w[ids::launch]));
    EXPECT_FALSE(IsChecked(w[ids::readme]));
    // The bar can still be read although its page is hidden by now.
    EXPECT_EQ(ProgressPosition(w[ids::installprogress]), 100);
    ExpectLayout(w);
    w.Screenshot("6-finish");

    // The installed files, as archived.
    for (const ArchiveFile& file : plan.files) {
        // The destination already ends with a backslash, so the folder gives up its leading one:
        // "\docs\en" becomes "docs\en\" and the guide ends up at "typed dest\docs\en\guide.txt".
        // Files without a folder go straight below the destination.
        const std::string path =
            dest + (file.relativeFolder.empty() ? "" : file.relativeFolder.substr(1) + "\\") +
            file.fileName;
        EXPECT_EQ(ReadBytes(path), file.data) << path;
    }
    // The registration and the shortcuts.
    const std::string appPaths = std::string(kAppPathsKey) + "orvdemo.exe";
    // The key's unnamed value holds the program's full path, and the Path value the folder exactly
    // as it was typed.
    EXPECT_EQ(ReadMachineValue(appPaths, ""), dest + "orvdemo.exe");
    EXPECT_EQ(ReadMachineValue(appPaths, kPathValue), dest);
    EXPECT_EQ(ReadMachineValue(appPaths, kDisplayNameValue), pn);
    EXPECT_EQ(ReadMachineValue(appPaths, kStartPathValue), plan.product.startMenuFolder);
    const std::string uninstallKey = ProductEntryKey(plan.product);
    EXPECT_EQ(ReadMachineValue(uninstallKey, kUninstallDisplayNameValue), pn);
    // The program's path is in quotes because it may hold blanks. The uninstall test starts this
    // same command line, so its form matters beyond the display.
    EXPECT_EQ(ReadMachineValue(uninstallKey, kUninstallStringValue),
              "\"" + UninstallerOf(plan.product) + "\" -ui " + IdOf(plan.product));
    EXPECT_TRUE(FileExists(UninstallerOf(plan.product)));
    // The location of the desktop link is taken from the registration, which checks the stored
    // value and the file together.
    const std::string desktopLink = ReadMachineValue(appPaths, kDesktopValue);
    EXPECT_TRUE(FileExists(desktopLink)) << desktopLink;

    // Finish with both boxes ticked: the program runs, the readme opens.
    // A fresh Wine prefix may lack the shell's usual .txt association.
    if (RegGetValueA(HKEY_CLASSES_ROOT, ".txt", nullptr, RRF_RT_REG_SZ, nullptr, nullptr,
                     nullptr) != ERROR_SUCCESS)
        RegSetKeyValueA(HKEY_CLASSES_ROOT, ".txt", nullptr, REG_SZ, "txtfile", 8);
    ASSERT_TRUE(w.Toggle(ids::readme));
    // No page follows this click, so the end of the process is what to wait for.
    ASSERT_TRUE(Click(w[ids::finish]));
    EXPECT_TRUE(w.Process().WaitForExit());
    // The product runs as a process of its own and may write its marker after the installer has
    // ended, hence the polling.
    EXPECT_TRUE(WaitUntil([&] { return FileExists(dest + "orvdemo-ran.txt"); }));
    // Goes through the top-level windows for a visible one with "readme" in its caption, because
    // the program that opens text files is not known here. The same step closes the window it
    // finds, so nothing stays open after the test.
    EXPECT_TRUE(WaitUntil([] {
        for (HWND window = GetTopWindow(nullptr); window; window = GetWindow(window, GW_HWNDNEXT)) {
            char caption[256] = "";
            GetWindowTextA(window, caption, sizeof(caption));
            if (IsWindowVisible(window) &&
                std::string(caption).find("readme") != std::string::npos) {
                PostMessageA(window, WM_CLOSE, 0, 0);
                return true;
            }
        }
        return false;
    })) << "no window shows the readme; windows: "
        << [] {
               // Built only when the check has failed, as the macro skips what is streamed after
               // it on success. It lists the visible captions at that moment.
               std::string all;
               for (HWND window = GetTopWindow(nullptr); window;
                    window = GetWindow(window, GW_HWNDNEXT)) {
                   char caption[256] = "";
                   GetWindowTextA(window, caption, sizeof(caption));
                   if (IsWindowVisible(window)) all += std::string("[") + caption + "]";
               }
               return all;
           }();
    // The result is not checked: the greeting belongs to the sample program, and this only gives
    // it time to appear so that it can be closed.
    WaitUntil([] { return FindWindowA("#32770", "Orvalent Demo") != nullptr; }, 5000);
    CloseDemoGreeting();
}

// Without a licence: Next leads straight to the destination, Back returns to
// the welcome page; the default destination is Program Files followed by the
// product's folder; Finish with neither box ticked only closes.
TEST(Wizard, WithoutLicenceInstallsIntoDefaultFolder) {
    const std::string tag = "Plain";
    const InstallerPlan plan = SamplePlan(tag, false);
    Wizard w(plan, "plain");
    ASSERT_TRUE(w.Ready()) << w.Problem();

    // With no licence in the plan, a single Next has to reach the destination.
    ASSERT_TRUE(w.ClickTo(ids::next, ids::destinationpage));
    ExpectButtons(w, kDestination, "destination");
    ASSERT_TRUE(w.ClickTo(ids::back, ids::welcomepage));
    ExpectButtons(w, kWelcome, "welcome after back");
    ASSERT_TRUE(w.ClickTo(ids::next, ids::destinationpage));
    // This path has no trailing backslash, unlike the typed one in the test above, so names are
    // added with a separator.
    const std::string dest = ProgramFilesFolder() + plan.product.defaultFolder;
    ExpectText(w, ids::installpath, dest);
    // An earlier run's install would make the wizard ask about the folder.
    RemoveTree(dest);

    ASSERT_TRUE(w.ClickTo(ids::next, ids::installingpage));
    ExpectButtons(w, kInstalling, "installing");
    ASSERT_TRUE(w.WaitForPage(ids::finishpage, kInstallWaitMs));
    EXPECT_EQ(ReadBytes(dest + "\\docs\\en\\guide.txt"), plan.files[2].data);

    // The launch box starts ticked, so one Toggle clears it, and the readme box is left unticked
    // as it was.
    ASSERT_TRUE(w.Toggle(ids::launch));
    ASSERT_TRUE(Click(w[ids::finish]));
    EXPECT_TRUE(w.Process().WaitForExit());
    Sleep(1000);  // a wrongly started program would have written its marker by now
    EXPECT_FALSE(FileExists(dest + "\\orvdemo-ran.txt"));
}

// Cancel outside the install: No keeps the wizard, Yes ends the program.
TEST(Wizard, CancelAsksAndOnlyYesEnds) {
    const InstallerPlan plan = SamplePlan("Cancel", true);
    Wizard w(plan, "cancel");
    ASSERT_TRUE(w.Ready()) << w.Problem();
    ASSERT_TRUE(w.ClickTo(ids::next, ids::licensepage));

    // A plain click, since a question comes up and the page stays the same.
    ASSERT_TRUE(Click(w[ids::cancel]));
    HWND box = w.Process().WaitForMessageBox();
    ASSERT_TRUE(box);
    const MessageBoxInfo info = ReadMessageBox(box);
    EXPECT_EQ(info.caption, "Warning");
    EXPECT_EQ(info.text, "Are you sure you want to cancel this installation?");
    Answer(box, IDNO);
    // The box has to be gone before the next Cancel. Otherwise the second wait could find this
    // first box again and answer the wrong one.
    ASSERT_TRUE(WaitUntil([&] { return !w.Process().FindMessageBox(); }));
    EXPECT_TRUE(w.PageShown(ids::licensepage));
    EXPECT_TRUE(w.Process().Running());

    ASSERT_TRUE(Click(w[ids::cancel]));
    box = w.Process().WaitForMessageBox();
    ASSERT_TRUE(box);
    Answer(box, IDYES);
    EXPECT_TRUE(w.Process().WaitForExit());
}

// The folder chooser: it opens at the base folder, refuses a virtual folder,
// gives a drive's root without its backslash before the product's folder,
// and Cancel changes nothing, not even a typed text.
TEST(Wizard, FolderChooserChangesTheBaseFolder) {
    // Without a licence the destination page is one click away, which keeps this test to the
    // chooser.
    const InstallerPlan plan = SamplePlan("Chooser", false);
    Wizard w(plan, "chooser");
    ASSERT_TRUE(w.Ready()) << w.Problem();
    ASSERT_TRUE(w.ClickTo(ids::next, ids::destinationpage));

    ASSERT_TRUE(Click(w[ids::change]));
    // The chooser is a window of its own in the installer's process, found by its title.
    HWND chooser = w.Process().WaitForWindow("Select Folder");
    ASSERT_TRUE(chooser);
    HWND tree = Control(chooser, ids::directory);
    ASSERT_TRUE(tree);
    RECT client;
    GetClientRect(chooser, &client);
    EXPECT_EQ(client.right, 271);
    EXPECT_EQ(client.bottom, 306);
    // Layout of the chooser.
    {
        // The 18 in the height is three gaps of 6: above the tree, between the tree and the
        // buttons, and below the buttons. With buttons 26 high, the tree is 44 lower than the
        // panel.
        const Box panel = BoundsOf(Control(chooser, ids::Panel1)), dir = BoundsOf(tree),
                  ok = BoundsOf(Control(chooser, ids::OK)),
                  cancel = BoundsOf(Control(chooser, ids::dircancel));
        EXPECT_EQ(dir.top, 6);
        EXPECT_EQ(dir.left, 6);
        EXPECT_EQ(dir.width, panel.width - 12);
        EXPECT_EQ(dir.height, panel.height - ok.height - 18);
        EXPECT_EQ(cancel.top, dir.top + dir.height + 6);
        EXPECT_EQ(cancel.left, panel.width - cancel.width - 6);
        EXPECT_EQ(ok.top, cancel.top);
        EXPECT_EQ(ok.left, cancel.left - ok.width - 6);
        EXPECT_EQ(ok.width, 81);
        EXPECT_EQ(ok.height, 26);
    }
    // The first showing selects the Program Files folder.
    const std::string programFiles = ProgramFilesFolder();
    // Tree items show just a folder's own name, so the part after the last backslash is compared:
    // "Program Files" for "C:\Program Files".
    EXPECT_EQ(TreeItemText(tree, TreeSelection(tree)),
              programFiles.substr(programFiles.rfind('\\') + 1));
    SaveScreenshot(chooser, "4-folder-chooser");

    // The drive holding Program Files and its parent, a virtual folder.
    HTREEITEM drive = TreeParent(tree, TreeSelection(tree));
    // One step up from Program Files is the drive, and one more is the item that holds the drives.
    // Both handles are kept and used again in the steps below.
    ASSERT_TRUE(drive);
    HTREEITEM computer = TreeParent(tree, drive);
    ASSERT_TRUE(computer);
    // Its folders come in name order, without regard to case ("users" after
    // "ProgramData").
    std::vector<std::string> names;
    // Collects the names in the order in which the tree shows them.
    for (HTREEITEM child : TreeChildren(tree, drive)) names.push_back(TreeItemText(tree, child));
    // A list of one or no names would count as sorted, so the check on the order needs enough
    // entries to mean something.
    EXPECT_GE(names.size(), 3u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(),
                               [](const std::string& a, const std::string& b) {
                                   return lstrcmpiA(a.c_str(), b.c_str()) < 0;
                               }))
        << ::testing::PrintToString(names);

    TreeSelect(tree, computer);
    ASSERT_TRUE(Click(Control(chooser, ids::OK)));
    HWND box = w.Process().WaitForMessageBox();
    ASSERT_TRUE(box);
    const MessageBoxInfo info = ReadMessageBox(box);
    EXPECT_EQ(info.caption, "Error");
    EXPECT_EQ(info.text,
              "You have not specified a valid folder.\nPlease select a folder and click OK.");
    Answer(box, IDOK);
    ASSERT_TRUE(WaitUntil([&] { return !w.Process().FindMessageBox(); }));
    EXPECT_TRUE(IsShown(chooser)) << "the chooser stays open";
    // The refusal must not move the selection, so the user can go on from the same place.
    EXPECT_EQ(TreeSelection(tree), computer);

    TreeSelect(tree, drive);
    ASSERT_TRUE(Click(Control(chooser, ids::OK)));
    // The chooser is hidden and not destroyed. The later steps rely on this, as they use the same
    // window, tree and item handles when it shows again.
    ASSERT_TRUE(WaitUntil([&] { return !IsShown(chooser); }));
    // Taking two characters leaves out the root's backslash, as the product's folder brings its
    // own: "C:" and "\Glenthorpe E2E\Demo Chooser" make one clean path.
    const std::string driveRoot = programFiles.substr(0, 2);  // "C:"
    ExpectText(w, ids::installpath, driveRoot + plan.product.defaultFolder);

    // A typed text, then the chooser again: it opens at the new base folder,
    // and Cancel leaves the typed text alone.
    SetWindowTextRemote(w[ids::installpath], "D:\\typed");
    ASSERT_TRUE(Click(w[ids::change]));
    ASSERT_TRUE(WaitUntil([&] { return IsShown(chooser); }));
    // The drive was the last folder accepted with OK. The text typed since then has no influence
    // on where the chooser opens.
    EXPECT_EQ(TreeSelection(tree), drive);
    // Selects something else before cancelling, so that a Cancel which took over the selection
    // would show in the destination box.
    TreeSelect(tree, computer);
    ASSERT_TRUE(Click(Control(chooser, ids::dircancel)));
    ASSERT_TRUE(WaitUntil([&] { return !IsShown(chooser); }));
    ExpectText(w, ids::installpath, "D:\\typed");

    // The Escape key is the chooser's Cancel.
    ASSERT_TRUE(Click(w[ids::change]));
    ASSERT_TRUE(WaitUntil([&] { return IsShown(chooser); }));
    TreeSelect(tree, computer);
    // Sent to the tree itself, where the keyboard focus would be, to check that the key works from
    // inside it and not just on the button.
    PostMessageA(tree, WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessageA(tree, WM_KEYUP, VK_ESCAPE, 0);
    ASSERT_TRUE(WaitUntil([&] { return !IsShown(chooser); }));
    ExpectText(w, ids::installpath, "D:\\typed");
}

// Uninstall mode, started as the install registered it: its own texts, the
// cancel question of the uninstall, and Next leading to the uninstall finish
// page with only Finish usable.
TEST(Wizard, UninstallModeShowsItsOwnPages) {
    InstallerPlan plan = SamplePlan("Removal", false);
    // The App Paths key is named after the main program, and other tests leave a key for
    // "orvdemo.exe" behind. With its own name, this test can check at the end that the key has
    // gone. The archived file is renamed along with it, as mainExe has to name a file of the
    // product.
    plan.product.mainExe = "orvremoval.exe";
    plan.files[0].fileName = "orvremoval.exe";
    const std::string pn = plan.product.name;
    // The product is installed into the installer's folder, kept to the end.
    Wizard w(plan, "removal");
    ASSERT_TRUE(w.Ready()) << w.Problem();
    ASSERT_TRUE(w.ClickTo(ids::next, ids::destinationpage));
    SetWindowTextRemote(w[ids::installpath], w.Folder() / "installed");
    ASSERT_TRUE(w.ClickTo(ids::next, ids::installingpage));
    ASSERT_TRUE(w.WaitForPage(ids::finishpage, kInstallWaitMs));
    // Unticks the launch box, so that the product is not running while it is being removed.
    ASSERT_TRUE(w.Toggle(ids::launch));
    ASSERT_TRUE(Click(w[ids::finish]));
    ASSERT_TRUE(w.Process().WaitForExit());
    const std::string uninstallCommand =
        ReadMachineValue(ProductEntryKey(plan.product), kUninstallStringValue);
    // Stops the test on a mismatch, because this command line is started next.
    ASSERT_EQ(uninstallCommand,
              "\"" + UninstallerOf(plan.product) + "\" -ui " + IdOf(plan.product));

    // The uninstaller works from a copy of itself, which shows the wizard.
    SetupProcess original;
    // Two processes take part from here on: the registered uninstaller and the copy it starts. The
    // first is needed to find the second, and the windows belong to the second.
    ASSERT_TRUE(original.StartCommandLine(uninstallCommand));
    SetupProcess process;
    ASSERT_TRUE(process.AttachToChildOf(original));
    HWND form = process.WaitForWindow(pn + " Uninstaller - Orvalent");
    ASSERT_TRUE(form);
    // No Wizard object holds this window, since the process was not started from a freshly built
    // installer, so controls are looked up from the form directly.
    auto text = [&](int id) { return WindowText(Control(form, id)); };
    EXPECT_EQ(text(ids::welcometitle), "Welcome to the " + pn + " Uninstaller!");
    EXPECT_EQ(text(ids::welcomelabel), "Orvalent will uninstall " + pn + " from your computer.");
    EXPECT_EQ(text(ids::clicknext1), "Click 'Next' to begin uninstalling " + pn + ".");
    EXPECT_FALSE(IsEnabled(Control(form, ids::back)));
    EXPECT_TRUE(IsEnabled(Control(form, ids::next)));
    EXPECT_TRUE(IsEnabled(Control(form, ids::cancel)));

    ASSERT_TRUE(Click(Control(form, ids::cancel)));
    HWND box = process.WaitForMessageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(ReadMessageBox(box).text, "Are you sure you want to cancel this uninstall?");
    Answer(box, IDNO);
    // Waits for the question to disappear before Next is clicked, because the wizard does not take
    // clicks while its message box is open.
    ASSERT_TRUE(WaitUntil([&] { return !process.FindMessageBox(); }));

    // Unlike in an install, the first Next already starts the work, so the wait below uses the
    // long time limit.
    ASSERT_TRUE(Click(Control(form, ids::next)));
    ASSERT_TRUE(WaitUntil([&] { return IsShown(Control(form, ids::uninstallfinishpage)); },
                          kInstallWaitMs));
    EXPECT_EQ(text(ids::uninstallfinishtitle), "Uninstall Complete!");
    EXPECT_EQ(text(ids::uninstallfinishlabel),
              pn + " was successfully removed from your computer.");
    EXPECT_EQ(text(ids::clickfinish2), "Click 'Finish' to exit Orvalent.");
    EXPECT_FALSE(IsEnabled(Control(form, ids::back)));
    EXPECT_FALSE(IsShown(Control(form, ids::next)));
    EXPECT_TRUE(IsShown(Control(form, ids::finish)));
    EXPECT_FALSE(IsEnabled(Control(form, ids::cancel)));
    // Checked before Finish is clicked: the registration has to be gone as soon as the finish page
    // shows.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, std::string(kAppPathsKey) + "orvremoval.exe"));
    ASSERT_TRUE(Click(Control(form, ids::finish)));
    EXPECT_TRUE(process.WaitForExit());
    EXPECT_TRUE(original.WaitForExit());
    // The uninstaller's own file may outlast the processes for a moment, so its removal is polled.
    EXPECT_TRUE(WaitUntil([&] { return !FileExists(UninstallerOf(plan.product)); }));
}

// An install that cannot be done is reported with the general error message
// and ends the program, without a finish page: an archive that cannot be
// read (the set-up fails) and a destination that cannot be created, below a
// file (an extraction fails).
TEST(Wizard, InstallErrorsAreReportedAndEndTheProgram) {
    struct Case {
        const char* what;
        bool damageArchiveOffset;
        const char* destination;  // nullptr: the default
    };
    // The second destination lies below "setup.exe", the installer's own file. A file cannot hold
    // folders, so creating this one has to fail.
    const Case cases[] = {
        {"archive header beyond the file", true, nullptr},
        {"destination below a file", false, "setup.exe\\dest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstallerPlan plan = SamplePlan("Broken", false);
        plan.product.mainExe = "orvbroken.exe";
        // Created anew in each round and declared before the process, so it is removed after the
        // process object is gone.
        const TempFolder folder("broken");
        const std::string exe = folder / "setup.exe";
        const std::string destination = c.destination ? folder / c.destination : "";
        // The steps are done one by one here and not through Wizard, because the file may have to
        // be changed between building and starting it.
        ASSERT_EQ(BuildInstallerFile(plan, exe), "");
        if (c.damageArchiveOffset) {
            // ArchiveOffset (at 28 in the record) 100 bytes before the end,
            // sealed again as a builder that wrote it would seal it.
            std::vector<std::uint8_t> bytes = ReadBytes(exe);
            // The record starts 7796 bytes before the end of the file, so the field written below
            // lies at the file's size minus 7768.
            const std::size_t record = bytes.size() - 7796;
            const auto offset = static_cast<std::uint32_t>(bytes.size() - 100);
            // Writes the number with its lowest byte first: 0x00012345 becomes 45 23 01 00.
            for (int i = 0; i < 4; ++i)
                bytes[record + 28 + i] = static_cast<std::uint8_t>(offset >> (8 * i));
            // Must come after the field has been changed and before the file is written. The
            // installer should fail on the archive itself, and not earlier over a seal that no
            // longer fits the bytes.
            SealInstaller(bytes);
            ASSERT_TRUE(WriteBytes(exe, bytes));
        }
        SetupProcess process;
        ASSERT_TRUE(process.Start(exe, ""));
        HWND form = process.WaitForWizard();
        ASSERT_TRUE(form);
        // The plan has no licence, so this first Next leads to the destination page.
        ASSERT_TRUE(Click(Control(form, ids::next)));
        ASSERT_TRUE(WaitUntil([&] { return IsShown(Control(form, ids::destinationpage)); }));
        if (c.destination) SetWindowTextRemote(Control(form, ids::installpath), destination);
        ASSERT_TRUE(Click(Control(form, ids::next)));
        HWND box = process.WaitForMessageBox(kInstallWaitMs);
        ASSERT_TRUE(box);
        const MessageBoxInfo info = ReadMessageBox(box);
        EXPECT_EQ(info.caption, "Error");
        EXPECT_EQ(info.text, "An error occurred during the installation process.");
        // Looked at while the error box is still open, as the window is gone once the box has been
        // answered.
        EXPECT_FALSE(IsShown(Control(form, ids::finishpage)));
        Answer(box, IDOK);
        EXPECT_TRUE(process.WaitForExit());
        // A failed install must not leave its product registered.
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, std::string(kAppPathsKey) + "orvbroken.exe"));
    }
}

namespace {

// Removes what an install of `plan` registered and the desktop link it made.
void ForgetInstall(const InstallerPlan& plan) {
    // The link's location is stored in the App Paths key, so it is read and the link deleted
    // before the key goes. A product that was never installed gives an empty location, and the two
    // key deletions then find nothing, so this may be called before a test as well as after it.
    // Installed files are left alone.
    const std::string appPaths = std::string(kAppPathsKey) + plan.product.mainExe;
    const std::string desktopLink = ReadMachineValue(appPaths, kDesktopValue);
    if (!desktopLink.empty()) DeleteFileA(desktopLink.c_str());
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, appPaths.c_str());
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, ProductEntryKey(plan.product).c_str());
}

// Ends the run on the finish page with nothing started; its exit code.
DWORD LeaveFinishPage(Wizard& w) {
    // Toggled only if ticked, since a Toggle turns the box the other way and would start the
    // product if it had been clear.
    if (IsChecked(w[ids::launch])) w.Toggle(ids::launch);
    Click(w[ids::finish]);
    // Starts from a value that no test expects, so an exit code that was never filled in cannot
    // pass for success.
    DWORD code = 0xFFFFFFFF;
    w.Process().WaitForExit(kWaitMs, &code);
    return code;
}

// The box the wizard shows next: its caption and text, then answered.
MessageBoxInfo AnswerNextBox(Wizard& w, int button, DWORD timeoutMs = kWaitMs) {
    // Without a box it returns a caption that no test expects, so the caller's comparison fails
    // with a readable text and the test goes on.
    HWND box = w.Process().WaitForMessageBox(timeoutMs);
    if (!box) return {"(no box)", ""};
    const MessageBoxInfo info = ReadMessageBox(box);
    // The texts are read before this, because the answer closes the box.
    Answer(box, button);
    // Waits for this very window to disappear, so that a second call in a row finds the next box
    // and not the one just answered.
    WaitUntil([&] { return !IsWindow(box); });
    return info;
}

}  // namespace

// The destination page judges the folder as /D= does: each folder refused
// gets an error box that says what is wrong, and the page stays with
// nothing written. A folder that already holds files is asked about: No
// keeps the page, Yes installs beside what is there.
TEST(Wizard, DestinationPageChecksTheFolder) {
    InstallerPlan plan = SamplePlan("Dest", false);
    plan.product.mainExe = "orvdest.exe";
    plan.files[0].fileName = "orvdest.exe";
    const std::string appPaths = std::string(kAppPathsKey) + plan.product.mainExe;
    // Clears what a run that broke off may have left. The check further down that nothing is
    // registered would otherwise fail because of the old key.
    ForgetInstall(plan);
    Wizard w(plan, "dest");
    ASSERT_TRUE(w.Ready()) << w.Problem();
    ASSERT_TRUE(w.ClickTo(ids::next, ids::destinationpage));

    // The shared end of two messages. It begins with the quote that closes the folder's name, so a
    // drive reads: The folder "C:\" cannot be used.
    const std::string systemFolder =
        "\" cannot be used: it is a drive or a folder of the system, not a product's own folder.";
    struct Refused {
        const char* what;
        std::string folder, message;
    };
    const Refused refused[] = {
        {"an empty box", "", "No destination folder is given."},
        {"a relative path", "Glenthorpe\\Demo",
         "The folder \"Glenthorpe\\Demo\" is not a complete path (such as C:\\Folder)."},
        {"the Windows folder", WindowsFolder(), "The folder \"" + WindowsFolder() + systemFolder},
        {"a drive", "C:\\", "The folder \"C:\\" + systemFolder},
        {"a character no folder name holds", "C:\\Glenthorpe E2E\\bad|name",
         "The folder \"C:\\Glenthorpe E2E\\bad|name\" is not a valid folder name."},
    };
    // One wizard goes through all the refusals, which also shows that a refused folder does not
    // get in the way of the next try.
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.what);
        SetWindowTextRemote(w[ids::installpath], r.folder);
        ASSERT_TRUE(Click(w[ids::next]));
        const MessageBoxInfo info = AnswerNextBox(w, IDOK);
        EXPECT_EQ(info.caption, "Error");
        EXPECT_EQ(info.text, r.message);
        EXPECT_TRUE(w.PageShown(ids::destinationpage));
        ExpectButtons(w, kDestination, r.what);
        // The refused text stays in the box, so the user can correct it.
        ExpectText(w, ids::installpath, r.folder);
    }
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, appPaths)) << "nothing is installed";

    const std::string dest = w.Folder() / "existing";
    ASSERT_TRUE(CreateDirectoryA(dest.c_str(), nullptr));
    // The question is about folders that hold files, so the folder gets one. The file also shows
    // later that the install leaves foreign files alone.
    ASSERT_TRUE(WriteBytes(dest + "\\mine.txt", BytesOf("the user's own")));
    SetWindowTextRemote(w[ids::installpath], dest);
    const std::string question =
        "The folder " + dest + " already exists and holds files. Install into it anyway?";
    // No has to come first. It keeps the page for another try, while Yes starts the install and
    // leaves the page for good.
    for (int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer == IDNO ? "No" : "Yes");
        ASSERT_TRUE(Click(w[ids::next]));
        const MessageBoxInfo info = AnswerNextBox(w, answer);
        EXPECT_EQ(info.caption, "Warning");
        EXPECT_EQ(info.text, question);
        if (answer == IDNO) {
            EXPECT_TRUE(w.PageShown(ids::destinationpage));
            EXPECT_FALSE(FileExists(dest + "\\orvdest.exe"));
        }
    }
    // The wait belongs to the Yes of the last round, which set the install going.
    ASSERT_TRUE(w.WaitForPage(ids::finishpage, kInstallWaitMs));
    EXPECT_EQ(ReadBytes(dest + "\\orvdest.exe"), plan.files[0].data);
    // The file that was there before has kept its content.
    EXPECT_EQ(ReadText(dest + "\\mine.txt"), "the user's own");
    EXPECT_EQ(ReadMachineValue(appPaths, kPathValue), dest);
    EXPECT_EQ(LeaveFinishPage(w), 0u);
    ForgetInstall(plan);
}

// A file of the product held open, unshared, by another program while the
// wizard installs: it asks Retry, Ignore or Abort. Retry asks again while the
// file is held and installs once it is free; Ignore writes the new file
// beside it, has Windows replace it at the restart, and the finish page and
// exit code 3010 say that a restart is needed; Abort ends the program,
// cancelled (exit code 5), rolled back: nothing written, nothing registered.
TEST(Wizard, AFileInUseAsksRetryIgnoreOrAbort) {
    struct Case {
        const char* what;
        int answer;
        DWORD exitCode;
    };
    const Case cases[] = {
        {"Retry", IDRETRY, 0},
        {"Ignore", IDIGNORE, 3010},
        {"Abort", IDABORT, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the wizard and therefore destroyed after it. The Ignore round adds an
        // entry to the renames that Windows holds for the next restart.
        PendingRenamesKept renames;
        InstallerPlan plan = SamplePlan("In Use", false);
        plan.product.mainExe = "orvinuse.exe";
        plan.files[0].fileName = "orvinuse.exe";
        const std::string pn = plan.product.name;
        const std::string appPaths = std::string(kAppPathsKey) + plan.product.mainExe;
        // The rounds install the same product, and the Abort round expects no Path value at the
        // end, so an old registration has to go first.
        ForgetInstall(plan);
        Wizard w(plan, "inuse");
        ASSERT_TRUE(w.Ready()) << w.Problem();
        const std::string dest = w.Folder() / "dest";
        const std::string readme = dest + "\\readme.txt";
        ASSERT_TRUE(CreateDirectoryA(dest.c_str(), nullptr));
        ASSERT_TRUE(WriteBytes(readme, BytesOf("the old readme")));
        // A share mode of 0 keeps everyone else from opening the file while this handle is open,
        // which is what the installer runs into.
        HANDLE held = CreateFileA(readme.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);

        ASSERT_TRUE(w.ClickTo(ids::next, ids::destinationpage));
        SetWindowTextRemote(w[ids::installpath], dest);
        ASSERT_TRUE(Click(w[ids::next]));
        // The old readme makes the folder one that holds files, so that question comes first and
        // has to be agreed to before the install starts.
        EXPECT_EQ(AnswerNextBox(w, IDYES).caption, "Warning") << "the folder holds files";
        const std::string inUse = "The file " + readme +
                                  " is in use by another program and cannot be replaced.\n\n"
                                  "Close that program and choose Retry, choose Ignore to have the "
                                  "file replaced when Windows restarts, or Abort to stop the "
                                  "installation.";
        if (c.answer == IDRETRY) {
            // The first of two boxes in this round. The file is still held, so this Retry has to
            // lead to the same question again.
            const MessageBoxInfo first = AnswerNextBox(w, IDRETRY, kInstallWaitMs);
            EXPECT_EQ(first.caption, "Warning");
            EXPECT_EQ(first.text, inUse);
            // Still held, so the program asks again; the holder ends only
            // once that box is up, so the next Retry finds the file free.
            ASSERT_NE(w.Process().WaitForMessageBox(kInstallWaitMs), nullptr);
            CloseHandle(held);
            // Marks the handle as closed, so that the common clean-up below does not close it a
            // second time.
            held = INVALID_HANDLE_VALUE;
        }
        // In the Retry round this is the second box, answered after the file was released. In the
        // other two it is the first, with the file still held.
        const MessageBoxInfo info = AnswerNextBox(w, c.answer, kInstallWaitMs);
        EXPECT_EQ(info.caption, "Warning");
        EXPECT_EQ(info.text, inUse);

        DWORD code = 0xFFFFFFFF;
        if (c.answer == IDABORT) {
            EXPECT_TRUE(w.Process().WaitForExit(kWaitMs, &code));
            EXPECT_FALSE(w.PageShown(ids::finishpage));
        } else {
            ASSERT_TRUE(w.WaitForPage(ids::finishpage, kInstallWaitMs));
            ExpectText(w, ids::finishlabel,
                       pn + " was successfully installed on your computer." +
                           (c.answer == IDIGNORE
                                ? " Windows must be restarted to complete the installation."
                                : ""));
            // The exit code comes after Finish in the rounds that get that far. Abort ends the
            // program without this step.
            code = LeaveFinishPage(w);
        }
        EXPECT_EQ(code, c.exitCode);
        // The handle has to be closed before the readme is read below, because its share mode
        // shuts out this process's own second open too.
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);

        const std::vector<std::uint8_t>& newReadme = plan.files[1].data;
        // Abort rolls the install back: the file written before goes again.
        EXPECT_EQ(ReadBytes(dest + "\\orvinuse.exe"),
                  c.answer == IDABORT ? std::vector<std::uint8_t>{} : plan.files[0].data)
            << "before the file";
        // Just the Retry round has the new text in place by now. After Ignore the exchange is
        // still to come at the restart, and after Abort it does not happen.
        EXPECT_EQ(ReadBytes(readme), c.answer == IDRETRY ? newReadme : BytesOf("the old readme"));
        // An empty vector is the expected content where the file must not exist, so the file
        // beside the readme may be there in the Ignore round alone.
        EXPECT_EQ(ReadBytes(readme + ".new"),
                  c.answer == IDIGNORE ? newReadme : std::vector<std::uint8_t>{});
        EXPECT_EQ(HasPendingRename(PendingFileRenames(), readme + ".new", readme),
                  c.answer == IDIGNORE);
        // The guide comes after the readme in the plan, so it shows whether the install carried on
        // past the held file.
        EXPECT_EQ(FileExists(dest + "\\docs\\en\\guide.txt"), c.answer != IDABORT);
        EXPECT_EQ(ReadMachineValue(appPaths, kPathValue), c.answer == IDABORT ? "" : dest);
        ForgetInstall(plan);
    }
}

namespace {

// The call returns the length without the closing null when the value fits, a larger number than
// the buffer's size when it does not, and 0 when the variable is missing. The last two cases both
// give an empty string, and the unfilled buffer is not read.
std::string LocalAppData() {
    char buffer[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA("LOCALAPPDATA", buffer, MAX_PATH);
    return std::string(buffer, length < MAX_PATH ? length : 0);
}

// The value of a key below HKEY_CURRENT_USER ("" when missing).
std::string UserValue(const std::string& key, const char* name) {
    return ValuesOf(key, HKEY_CURRENT_USER)[name];
}

}  // namespace

// A product installed just for the user, through the wizard: no scope page,
// the destination below %LOCALAPPDATA%\Programs, the entries the user's, and
// nothing for the whole machine. Its uninstall, started from the command line
// it registered, runs its wizard from a copy of itself, removes everything,
// the uninstaller included, and ends with the copy's exit code.
TEST(Wizard, UserScopeInstallAndItsUninstall) {
    PendingRenamesKept pending;
    InstallerPlan plan = SamplePlan("User", false);
    plan.product.scope = "user";
    plan.product.mainExe = "orvdemouser.exe";
    plan.files[0].fileName = plan.product.mainExe;
    const std::string pn = plan.product.name;
    const std::string dest = LocalAppData() + "\\Programs" + plan.product.defaultFolder;
    // Taken before the install and compared with a fresh one after the install and again after the
    // uninstall, so a change for the whole machine in either step is noticed.
    const MachineWide before;
    {
        // The inner block ends the wizard and removes its folder, setup file included, before the
        // uninstall begins. The uninstall then has to manage with what was installed.
        Wizard w(plan, "user");
        ASSERT_TRUE(w.Ready()) << w.Problem();
        ASSERT_TRUE(w.ClickTo(ids::next, ids::destinationpage));
        EXPECT_FALSE(w.PageShown(ids::scopepage));
        ExpectText(w, ids::installpath, dest);
        ASSERT_TRUE(w.ClickTo(ids::next, ids::installingpage));
        ASSERT_TRUE(w.WaitForPage(ids::finishpage, kInstallWaitMs));
        EXPECT_EQ(LeaveFinishPage(w), 0u);
    }
    EXPECT_EQ(ReadBytes(dest + "\\docs\\en\\guide.txt"), plan.files[2].data);
    const std::string entry = ProductEntryKey(plan.product);
    EXPECT_EQ(UserValue(entry, kInstallLocationValue), dest);
    EXPECT_EQ(UserValue(kAppPathsKey + plan.product.mainExe, kPathValue), dest);
    // Without a second argument the lookup goes to the machine's entries, where this product must
    // have none.
    EXPECT_TRUE(ValuesOf(entry).empty()) << "an entry for the whole machine";
    EXPECT_EQ(MachineWide(), before);

    // Read while the product is still registered, as the uninstall takes the entry away.
    const std::string uninstall = UserValue(entry, kUninstallStringValue);
    const std::string uninstaller = UninstallerOf(plan.product, true);
    ASSERT_TRUE(FileExists(uninstaller));
    SetupProcess original;
    ASSERT_TRUE(original.StartCommandLine(uninstall));
    SetupProcess copy;
    ASSERT_TRUE(copy.AttachToChildOf(original));
    HWND form = copy.WaitForWizard();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(WindowText(Control(form, ids::welcometitle)),
              "Welcome to the " + pn + " Uninstaller!");
    ASSERT_TRUE(Click(Control(form, ids::next)));
    ASSERT_TRUE(WaitUntil([&] { return IsShown(Control(form, ids::uninstallfinishpage)); },
                          kInstallWaitMs));
    ASSERT_TRUE(Click(Control(form, ids::finish)));
    DWORD code = 0xFFFFFFFF;
    // The exit code is taken from the registered program and not from the copy, since that is the
    // one whoever started the command line gets to see.
    EXPECT_TRUE(original.WaitForExit(kWaitMs, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(copy.WaitForExit());
    EXPECT_FALSE(FileExists(dest + "\\" + plan.product.mainExe));
    EXPECT_TRUE(ValuesOf(entry, HKEY_CURRENT_USER).empty());
    EXPECT_TRUE(WaitUntil([&] { return !FileExists(uninstaller); }));
    EXPECT_EQ(MachineWide(), before);
}

// A product for either scope asks on a page of its own, for all users
// ticked; each choice gives its own destination, and Back and Next go
// between them. With /ALLUSERS or /CURRENTUSER there is no page.
TEST(Wizard, EitherScopeAsksOnItsOwnPage) {
    InstallerPlan plan = SamplePlan("Either", true);
    plan.product.scope = "either";
    // A program name of its own keeps this product's App Paths key apart from those of the other
    // tests.
    plan.product.mainExe = "orvdemoeither.exe";
    plan.files[0].fileName = plan.product.mainExe;
    const std::string pn = plan.product.name;
    const std::string forMachine = ProgramFilesFolder() + plan.product.defaultFolder;
    const std::string forUser = LocalAppData() + "\\Programs" + plan.product.defaultFolder;
    {
        Wizard w(plan, "either");
        ASSERT_TRUE(w.Ready()) << w.Problem();
        ASSERT_TRUE(w.ClickTo(ids::next, ids::licensepage));
        ASSERT_TRUE(w.Toggle(ids::agree));
        ASSERT_TRUE(w.ClickTo(ids::next, ids::scopepage));
        ExpectText(w, ids::scopetitle, "Installation Scope");
        ExpectText(w, ids::scopelabel,
                   pn + " can be installed for everyone who uses this computer, or just for you.");
        ExpectText(w, ids::allusers, "Install for all users of this computer");
        ExpectText(w, ids::justme, "Install just for me");
        EXPECT_TRUE(IsChecked(w[ids::allusers]));
        EXPECT_FALSE(IsChecked(w[ids::justme]));
        ExpectButtons(w, kDestination, "scope");
        w.Screenshot("scope");

        // Goes forward without touching the choice, to check the destination that belongs to the
        // default.
        ASSERT_TRUE(w.ClickTo(ids::next, ids::destinationpage));
        ExpectText(w, ids::installpath, forMachine);
        ASSERT_TRUE(w.ClickTo(ids::back, ids::scopepage));
        // Toggle works here because "just for me" is not chosen yet. Choosing it must clear the
        // other choice, as the next line checks.
        ASSERT_TRUE(w.Toggle(ids::justme));
        EXPECT_FALSE(IsChecked(w[ids::allusers]));
        ASSERT_TRUE(w.ClickTo(ids::next, ids::destinationpage));
        ExpectText(w, ids::installpath, forUser);
        ASSERT_TRUE(w.ClickTo(ids::back, ids::scopepage));
        // Goes back one page further than the scope page, to check that the choice survives
        // leaving it in that direction.
        ASSERT_TRUE(w.ClickTo(ids::back, ids::licensepage));
        ASSERT_TRUE(w.ClickTo(ids::next, ids::scopepage));
        EXPECT_TRUE(IsChecked(w[ids::justme]));
        ASSERT_TRUE(w.ClickTo(ids::next, ids::destinationpage));
        ASSERT_TRUE(w.ClickTo(ids::next, ids::installingpage));
        ASSERT_TRUE(w.WaitForPage(ids::finishpage, kInstallWaitMs));
        EXPECT_EQ(LeaveFinishPage(w), 0u);
    }
    const std::string entry = ProductEntryKey(plan.product);
    EXPECT_EQ(UserValue(entry, kInstallLocationValue), forUser);
    // The product allows both scopes, so the entry has to be looked for on the machine's side too,
    // where it must be missing.
    EXPECT_TRUE(ValuesOf(entry).empty());
    EXPECT_TRUE(FileExists(forUser + "\\" + plan.product.mainExe));
    EXPECT_FALSE(FileExists(forMachine + "\\" + plan.product.mainExe));

    // A switch answers: straight from the licence to the destination.
    const struct {
        const char* switches;
        std::string destination;
    } answered[] = {{"/ALLUSERS", forMachine}, {"/CURRENTUSER", forUser}};
    // Neither round installs anything, so the product installed above stays registered and can be
    // removed at the end.
    for (const auto& c : answered) {
        SCOPED_TRACE(c.switches);
        Wizard w(plan, "either-answered", c.switches);
        ASSERT_TRUE(w.Ready()) << w.Problem();
        ASSERT_TRUE(w.ClickTo(ids::next, ids::licensepage));
        ASSERT_TRUE(w.Toggle(ids::agree));
        ASSERT_TRUE(w.ClickTo(ids::next, ids::destinationpage));
        ExpectText(w, ids::installpath, c.destination);
        // Back has to pass over the scope page as well, and not just Next.
        ASSERT_TRUE(w.ClickTo(ids::back, ids::licensepage));
        // Ends the program outright, as nothing has been installed and the cancel question is
        // tested elsewhere.
        w.Process().Kill();
    }

    SetupProcess uninstall;
    // Uses the quiet command line, so no wizard has to be operated and the end of the process is
    // enough to wait for.
    ASSERT_TRUE(uninstall.StartCommandLine(UserValue(entry, kQuietUninstallStringValue)));
    DWORD code = 0xFFFFFFFF;
    EXPECT_TRUE(uninstall.WaitForExit(kInstallWaitMs, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(FileExists(forUser + "\\" + plan.product.mainExe));
}

// A product that offers the desktop shortcut shows "Create a desktop
// shortcut" on the destination page, ticked; unticked, the install makes
// every shortcut but that one. A product that does not offer it shows no
// box and makes the shortcut, as before.
TEST(Wizard, DesktopShortcutOfferedOnTheDestinationPage) {
    // Both rounds install the same product, so each has to uninstall it again before the next can
    // start from the same state.
    for (const bool untick : {true, false}) {
        SCOPED_TRACE(untick ? "untick the box" : "leave it ticked");
        InstallerPlan plan = SamplePlan("Desk", false);
        plan.product.desktopShortcut = "offer";
        plan.product.mainExe = "orvdemodesk.exe";
        plan.files[0].fileName = plan.product.mainExe;
        // The product's name goes through the same cleaning as for the start menu link below,
        // since a name may hold characters that a file name cannot.
        const std::string link = AppendBackslash(GetDesktopPath(true).Value()) +
                                 CleanFileName(plan.product.name) + ".lnk";
        // The start menu folder brings its own leading backslash, so the path in front of it must
        // end without one.
        const std::string menu =
            StripBackslash(GetProgramsPath(true).Value()) + plan.product.startMenuFolder;
        {
            Wizard w(plan, "desk");
            ASSERT_TRUE(w.Ready()) << w.Problem();
            ASSERT_TRUE(w.ClickTo(ids::next, ids::destinationpage));
            ASSERT_TRUE(IsShown(w[ids::desktopshortcut]));
            ExpectText(w, ids::desktopshortcut, "Create a desktop shortcut");
            EXPECT_TRUE(IsChecked(w[ids::desktopshortcut]));
            if (untick) {
                ASSERT_TRUE(w.Toggle(ids::desktopshortcut));
            }
            // Files left in the default folder would bring up the question about an existing
            // folder, and the click below would then wait for a page that does not come.
            RemoveTree(ProgramFilesFolder() + plan.product.defaultFolder);
            ASSERT_TRUE(w.ClickTo(ids::next, ids::installingpage));
            ASSERT_TRUE(w.WaitForPage(ids::finishpage, kInstallWaitMs));
            EXPECT_EQ(LeaveFinishPage(w), 0u);
        }
        // The desktop link has to be there exactly when the box stayed ticked, while the start
        // menu link is expected in both rounds.
        EXPECT_EQ(FileExists(link), !untick) << link;
        EXPECT_TRUE(FileExists(menu + "\\" + CleanFileName(plan.product.name) + ".lnk"));
        // Stops the test if the removal fails, because a link left from this round would spoil the
        // checks of the next.
        ASSERT_EQ(
            RunToEnd(ReadMachineValue(ProductEntryKey(plan.product), kQuietUninstallStringValue)),
            0u);
        EXPECT_FALSE(FileExists(link));
    }
    // This product is cancelled before anything is installed, so it needs no clean-up. It only has
    // to show that the box stays hidden when the plan does not offer the shortcut.
    InstallerPlan plain = SamplePlan("NoDesk", false);
    Wizard w(plain, "nodesk");
    ASSERT_TRUE(w.Ready()) << w.Problem();
    ASSERT_TRUE(w.ClickTo(ids::next, ids::destinationpage));
    EXPECT_FALSE(IsShown(w[ids::desktopshortcut]));
    ASSERT_TRUE(Click(w[ids::cancel]));
    EXPECT_EQ(AnswerNextBox(w, IDYES).text, "Are you sure you want to cancel this installation?");
    EXPECT_TRUE(w.Process().WaitForExit());
}
