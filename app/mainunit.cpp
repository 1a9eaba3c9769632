#include "app/mainunit.h"

#include "app/choosedir.h"
#include "app/controlids.h"
#include "app/sidepicture.h"
#include "cmfunit/folders.h"
#include "cmfunit/registry.h"
#include "cmfunit/shell.h"
#include "cmfunit/text.h"
#include "payload/settingsfile.h"
#include "ui/dialogs.h"

Tmainform* mainform = nullptr;

namespace {

constexpr int kClientWidth = 506;
constexpr int kClientHeight = 357;
constexpr char kInstallError[] = "An error occurred during the installation process.";

ui::FormArgs MainArgs() {
    ui::FormArgs args;
    args.caption = ui::Application.Title();
    args.clientWidth = kClientWidth;
    args.clientHeight = kClientHeight;
    args.name = "mainform";
    return args;
}

using ui::Args;

// A check box as wide as its caption needs (box, gap and text).
int CheckBoxWidth(HWND window, const char* text) {
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, ui::NormalFont());
    RECT rect{};
    DrawTextA(dc, text, -1, &rect, DT_CALCRECT | DT_SINGLELINE);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    return rect.right - rect.left + 24;
}

constexpr int kButtonW = 81, kButtonH = 26;
constexpr int kEditH = 21, kCheckH = 17, kProgressH = 25;

const char kAgreeText[] = "I have read and agree to the terms of the license agreement.";

}  // namespace

Tmainform::Tmainform(const std::string& programPath, const std::vector<std::string>& arguments)
    : ui::TForm(MainArgs()),
      mainback(Args(this, ids::mainback, "mainback", "", kClientWidth, kClientHeight)),
      pages(Args(&mainback, ids::pages, "pages", "", 494, 314)),
      welcomepage(Args(&pages, ids::welcomepage, "welcomepage")),
      licensepage(Args(&pages, ids::licensepage, "licensepage")),
      destinationpage(Args(&pages, ids::destinationpage, "destinationpage")),
      installingpage(Args(&pages, ids::installingpage, "installingpage")),
      finishpage(Args(&pages, ids::finishpage, "finishpage")),
      uninstallfinishpage(Args(&pages, ids::uninstallfinishpage, "uninstallfinishpage")),
      back(Args(&mainback, ids::back, "back", "<  &Back", kButtonW, kButtonH)),
      next(Args(&mainback, ids::next, "next", "&Next  >", kButtonW, kButtonH)),
      finish(Args(&mainback, ids::finish, "finish", "&Finish", kButtonW, kButtonH)),
      cancel(Args(&mainback, ids::cancel, "cancel", "&Cancel", kButtonW, kButtonH)),
      welcomeimage(Args(&welcomepage, ids::welcomeimage, "welcomeimage", "", 150, 300),
                   DrawSidePicture()),
      welcometitle(Args(&welcomepage, ids::welcometitle, "welcometitle"), true, true),
      welcomelabel(Args(&welcomepage, ids::welcomelabel, "welcomelabel"), true),
      closeall(Args(&welcomepage, ids::closeall, "closeall",
                    "It is recommended that you close all other applications before continuing."),
               true),
      clicknext1(Args(&welcomepage, ids::clicknext1, "clicknext1", "Click 'Next' to continue."),
                 false),
      licensetitle(Args(&licensepage, ids::licensetitle, "licensetitle", "License Agreement"),
                   false, true),
      licenselabel(Args(&licensepage, ids::licenselabel, "licenselabel",
                        "Please read the following license agreement carefully."),
                   false),
      license(Args(&licensepage, ids::license, "license")),
      agree(Args(&licensepage, ids::agree, "agree", kAgreeText, 0, kCheckH)),
      destinationimage(
          Args(&destinationpage, ids::destinationimage, "destinationimage", "", 150, 300),
          DrawSidePicture()),
      destinationtitle(
          Args(&destinationpage, ids::destinationtitle, "destinationtitle", "Destination"), false,
          true),
      installpathlabel(Args(&destinationpage, ids::installpathlabel, "installpathlabel"), true),
      installpath(Args(&destinationpage, ids::installpath, "installpath", "", 0, kEditH)),
      change(Args(&destinationpage, ids::change, "change", "Change...", 65, 22)),
      clicknext2(Args(&destinationpage, ids::clicknext2, "clicknext2"), true),
      installingimage(Args(&installingpage, ids::installingimage, "installingimage", "", 150, 300),
                      DrawSidePicture()),
      installingtitle(Args(&installingpage, ids::installingtitle, "installingtitle",
                           "Installation in Progress"),
                      false, true),
      installinglabel(Args(&installingpage, ids::installinglabel, "installinglabel"), true),
      installprogress(
          Args(&installingpage, ids::installprogress, "installprogress", "", 0, kProgressH)),
      finishimage(Args(&finishpage, ids::finishimage, "finishimage", "", 150, 300),
                  DrawSidePicture()),
      finishtitle(Args(&finishpage, ids::finishtitle, "finishtitle", "Installation Completed!"),
                  false, true),
      finishlabel(Args(&finishpage, ids::finishlabel, "finishlabel"), true),
      launch(Args(&finishpage, ids::launch, "launch", "", 0, kCheckH)),
      readme(Args(&finishpage, ids::readme, "readme", "View the readme file.", 0, kCheckH)),
      clickfinish(
          Args(&finishpage, ids::clickfinish, "clickfinish", "Click 'Finish' to exit Orvalent."),
          false),
      uninstallfinishimage(Args(&uninstallfinishpage, ids::uninstallfinishimage,
                                "uninstallfinishimage", "", 150, 300),
                           DrawSidePicture()),
      uninstallfinishtitle(Args(&uninstallfinishpage, ids::uninstallfinishtitle,
                                "uninstallfinishtitle", "Uninstall Complete!"),
                           false, true),
      uninstallfinishlabel(
          Args(&uninstallfinishpage, ids::uninstallfinishlabel, "uninstallfinishlabel"), true),
      clickfinish2(Args(&uninstallfinishpage, ids::clickfinish2, "clickfinish2",
                        "Click 'Finish' to exit Orvalent."),
                   false),
      programPath_(programPath),
      arguments_(arguments) {
    mainform = this;
    ui::Application.SetMainForm(this);
    for (ui::TControl* page :
         {static_cast<ui::TControl*>(&welcomepage), static_cast<ui::TControl*>(&licensepage),
          static_cast<ui::TControl*>(&destinationpage), static_cast<ui::TControl*>(&installingpage),
          static_cast<ui::TControl*>(&finishpage),
          static_cast<ui::TControl*>(&uninstallfinishpage)})
        pages.AddPage(*page);
    pages.SetActivePage(welcomepage);

    back.SetEnabled(false);
    finish.SetVisible(false);
    agree.SetWidth(CheckBoxWidth(Handle(), kAgreeText));
    launch.SetChecked(true);

    back.OnClick = [this] { BackClick(); };
    next.OnClick = [this] { NextClick(); };
    finish.OnClick = [this] { finishClick(); };
    cancel.OnClick = [this] { cancelClick(); };
    agree.OnClick = [this] { agreeClick(); };
    change.OnClick = [this] { changeClick(); };
    OnShow = [this] { FormShow(); };
    OnResize = [this] { FormResize(); };
    OnCloseQuery = [this] { return CloseQuery(); };

    FormCreate();
}

Tmainform::~Tmainform() {
    StopEngine();
    if (mainform == this) mainform = nullptr;
}

void Tmainform::FormCreate() {
    const std::string arg1 = arguments_.size() > 0 ? arguments_[0] : std::string();
    UninstallMode = arg1 == "-ui";
    FormResize();

    if (UninstallMode) {
        Settings.MainExeName.Set(arguments_.size() > 1 ? arguments_[1] : std::string());
        const std::string key = std::string(kAppPathsKey) + Settings.MainExeName.Get();
        Settings.ProductName.Set(ReadMachineString(key, "Displayname", ""));
        BaseFolder = ReadMachineString(key, "Path", "");
        Settings.StartMenuFolder.Set(ReadMachineString(key, "Startpath", ""));
        Settings.AppDataFolder.Set(ReadMachineString(key, "AppData", ""));
        if (BaseFolder.empty() || Settings.ProductName.Empty()) {
            ui::ShowMessageBox("Could not find uninstall information for this program.",
                               ui::MessageKind::Error);
            ui::Application.Terminate();
        }
        return;
    }

    switch (LoadInstallSettings(programPath_, Settings, LicenceText)) {
    case SettingsOutcome::Loaded:
        BaseFolder = GetProgramFilesPath();
        break;
    case SettingsOutcome::CannotOpen:
    case SettingsOutcome::TooShort:
        ui::Application.Terminate();
        break;
    case SettingsOutcome::NoMarker:
        ui::ShowMessageBox("No install files attached!", ui::MessageKind::Error);
        ui::Application.Terminate();
        break;
    }
}

void Tmainform::FormShow() {
    const std::string pn = Settings.ProductName.Get();
    if (!UninstallMode) {
        const std::string v = Settings.Version.Get();
        SetText(pn + " Installer - Orvalent");
        welcometitle.SetText("Welcome to the " + pn + " installer!");
        welcomelabel.SetText("Orvalent will install " + pn + " " + v + " on your computer.");
        license.SetText(LicenceText);
        installpathlabel.SetText("Install " + pn + " to:");
        installpath.SetText(StripBackslash(BaseFolder) + Settings.DefaultFolder.Get());
        clicknext2.SetText("Click 'Next' to begin installing " + pn + ".");
        installinglabel.SetText("Installing " + pn + "...");
        finishlabel.SetText(pn + " was successfully installed on your computer.");
        launch.SetText("Run " + pn + ".");
    } else {
        SetText(pn + " Uninstaller - Orvalent");
        welcometitle.SetText("Welcome to the " + pn + " Uninstaller!");
        welcomelabel.SetText("Orvalent will uninstall " + pn + " from your computer.");
        clicknext1.SetText("Click 'Next' to begin uninstalling " + pn + ".");
        uninstallfinishlabel.SetText(pn + " was successfully removed from your computer.");
    }
    // The composed texts change the heights of wrapped labels, which the
    // layout places the controls below them by.
    FormResize();
}

void Tmainform::FormResize() {
    mainback.SetBounds(0, 0, ClientWidth(), ClientHeight());
    const int MW = mainback.Width(), MH = mainback.Height();
    pages.SetBounds(6, 5, MW - 12, MH - cancel.Height() - 17);
    cancel.SetBounds(MW - cancel.Width() - 6, pages.Top() + pages.Height() + 6, cancel.Width(),
                     cancel.Height());
    next.SetBounds(cancel.Left() - next.Width() - 6, cancel.Top(), next.Width(), next.Height());
    back.SetBounds(next.Left() - back.Width(), next.Top(), back.Width(), back.Height());
    finish.SetBounds(next.Left(), next.Top(), finish.Width(), finish.Height());

    // Every page has the same size: the page control's inner area.
    const int PW = welcomepage.Width(), PH = welcomepage.Height();
    for (ui::TImage* image :
         {&welcomeimage, &destinationimage, &installingimage, &finishimage, &uninstallfinishimage})
        image->SetBounds(0, 0, 150, PH);
    const int X = welcomeimage.Left() + welcomeimage.Width() + 16;

    welcometitle.SetBounds(X, 16, PW - X - 16, welcometitle.Height());
    welcomelabel.SetBounds(welcometitle.Left(), 64, PW - welcometitle.Left() - 16,
                           welcomelabel.Height());
    closeall.SetBounds(welcometitle.Left(), welcomelabel.Top() + welcomelabel.Height() + 32,
                       welcometitle.Width(), closeall.Height());
    clicknext1.SetBounds(welcometitle.Left(), PH - clicknext1.Height() - 16, clicknext1.Width(),
                         clicknext1.Height());

    licensetitle.SetBounds(16, 16, licensetitle.Width(), licensetitle.Height());
    licenselabel.SetBounds(licensetitle.Left(), licensetitle.Top() + licensetitle.Height() + 16,
                           licenselabel.Width(), licenselabel.Height());
    {
        const int top = licenselabel.Top() + licenselabel.Height() + 8;
        const int left = licensetitle.Left();
        license.SetBounds(left, top, PW - left - 16, PH - top - agree.Height() - 32);
    }
    agree.SetBounds(license.Left(), license.Top() + license.Height() + 16, agree.Width(),
                    agree.Height());

    destinationtitle.SetBounds(welcometitle.Left(), 16, destinationtitle.Width(),
                               destinationtitle.Height());
    installpathlabel.SetBounds(destinationtitle.Left(), welcomelabel.Top(),
                               PW - destinationtitle.Left() - 16, installpathlabel.Height());
    installpath.SetBounds(installpathlabel.Left(),
                          installpathlabel.Top() + installpathlabel.Height() + 8,
                          PW - installpathlabel.Left() - change.Width() - 24, installpath.Height());
    change.SetBounds(installpath.Left() + installpath.Width() + 8, installpath.Top(),
                     change.Width(), change.Height());
    clicknext2.SetBounds(clicknext1.Left(), clicknext1.Top(), installpathlabel.Width(),
                         clicknext2.Height());

    installingtitle.SetBounds(welcometitle.Left(), 16, installingtitle.Width(),
                              installingtitle.Height());
    installinglabel.SetBounds(installingtitle.Left(), installpathlabel.Top(),
                              PW - installingtitle.Left() - 16, installinglabel.Height());
    installprogress.SetBounds(installingtitle.Left(),
                              installinglabel.Top() + installinglabel.Height() + 8,
                              PW - installingtitle.Left() - 16, installprogress.Height());

    finishtitle.SetBounds(welcometitle.Left(), 16, finishtitle.Width(), finishtitle.Height());
    finishlabel.SetBounds(finishtitle.Left(), 64, PW - finishtitle.Left() - 16,
                          finishlabel.Height());
    launch.SetBounds(finishlabel.Left() + 24, finishlabel.Top() + finishlabel.Height() + 32,
                     finishlabel.Width(), launch.Height());
    readme.SetBounds(launch.Left(), launch.Top() + 32, launch.Width(), readme.Height());
    clickfinish.SetBounds(clicknext2.Left(), clicknext2.Top(), clickfinish.Width(),
                          clickfinish.Height());

    uninstallfinishtitle.SetBounds(welcometitle.Left(), 16, uninstallfinishtitle.Width(),
                                   uninstallfinishtitle.Height());
    uninstallfinishlabel.SetBounds(uninstallfinishtitle.Left(), 64,
                                   PW - uninstallfinishtitle.Left() - 16,
                                   uninstallfinishlabel.Height());
    clickfinish2.SetBounds(clicknext1.Left(), clicknext1.Top(), clickfinish2.Width(),
                           clickfinish2.Height());
}

void Tmainform::NextClick() {
    ui::TControl* page = pages.ActivePage();
    if (UninstallMode) {
        if (page == &welcomepage) {
            UninstallInputs inputs;
            inputs.MainExeName = Settings.MainExeName.Get();
            inputs.ProductName = Settings.ProductName.Get();
            inputs.StartMenuFolder = Settings.StartMenuFolder.Get();
            inputs.AppDataFolder = Settings.AppDataFolder.Get();
            inputs.BaseFolder = BaseFolder;
            RunUninstall(inputs, *this);
        }
        return;
    }
    if (page == &welcomepage) {
        back.SetEnabled(true);
        if (Settings.HasLicence) {
            pages.SetActivePage(licensepage);
            if (!agree.Checked()) next.SetEnabled(false);
        } else {
            pages.SetActivePage(destinationpage);
        }
        FormResize();
    } else if (page == &licensepage) {
        pages.SetActivePage(destinationpage);
        FormResize();
    } else if (page == &destinationpage) {
        StartInstall();
    }
}

void Tmainform::BackClick() {
    if (UninstallMode) return;
    ui::TControl* page = pages.ActivePage();
    if (page == &licensepage) {
        next.SetEnabled(true);
        back.SetEnabled(false);
        pages.SetActivePage(welcomepage);
    } else if (page == &destinationpage) {
        if (Settings.HasLicence) {
            pages.SetActivePage(licensepage);
        } else {
            pages.SetActivePage(welcomepage);
            back.SetEnabled(false);
        }
    }
}

void Tmainform::agreeClick() { next.SetEnabled(agree.Checked()); }

void Tmainform::StartInstall() {
    pages.SetActivePage(installingpage);
    next.SetEnabled(false);
    back.SetEnabled(false);
    FormResize();

    Engine = std::make_unique<tinstallengine>(*this);
    const bool ready = Engine->SetUp();
    Engine->DestFolder = installpath.Text();
    if (!ready) {
        // An installer whose archive cannot be read would install nothing.
        ui::ShowMessageBox(kInstallError, ui::MessageKind::Error);
        ui::Application.Terminate();
        return;
    }
    Engine->Resume();
}

void Tmainform::ShowProgress(int position) { installprogress.SetPosition(position); }

void Tmainform::InstallDone() {
    if (closing_) return;
    if (Engine && Engine->Failed) {
        ui::ShowMessageBox(kInstallError, ui::MessageKind::Error);
        ui::Application.Terminate();
        return;
    }
    pages.SetActivePage(finishpage);
    FormResize();
    back.SetEnabled(false);
    next.SetVisible(false);
    finish.SetVisible(true);
    cancel.SetEnabled(false);
}

void Tmainform::cancelClick() {
    if (UninstallMode) {
        if (ui::ShowMessageBox("Are you sure you want to cancel this uninstall?",
                               ui::MessageKind::Question))
            Close();
        return;
    }
    const char question[] = "Are you sure you want to cancel this installation?";
    if (pages.ActivePage() == &installingpage && Engine) {
        Engine->Pause();
        if (!ui::ShowMessageBox(question, ui::MessageKind::Question)) {
            Engine->Continue();
            return;
        }
        installinglabel.SetText("Cancelling installation...");
        installprogress.SetPosition(0);
        cancel.SetEnabled(false);
        closing_ = true;
        Engine->Continue();
        Engine->Terminate();
        // The file being extracted is finished first; the worker may need
        // this thread for its calls meanwhile.
        Engine->WaitFor();
        Close();
        return;
    }
    if (ui::ShowMessageBox(question, ui::MessageKind::Question)) Close();
}

void Tmainform::finishClick() {
    if (!UninstallMode) {
        const std::string folder = AppendBackslash(installpath.Text());
        if (launch.Checked()) ShellOpen(folder + Settings.MainExeName.Get());
        if (readme.Checked()) ShellOpen(folder + "readme.txt");
    }
    Close();
}

void Tmainform::changeClick() {
    dir->directory.SelectPath(BaseFolder);
    if (dir->ShowModal() == ui::ModalResult::Ok) {
        BaseFolder = dir->directory.SelectedPath();
        installpath.SetText(StripBackslash(BaseFolder) + Settings.DefaultFolder.Get());
    }
}

bool Tmainform::CloseQuery() {
    // Closing the window by hand while the engine runs would leave it
    // halfway through a file: ask as Cancel does.
    if (Engine && !Engine->Finished()) {
        if (cancel.Enabled()) cancelClick();
        return false;
    }
    return true;
}

void Tmainform::StopEngine() {
    if (!Engine || Engine->Finished()) return;
    closing_ = true;
    Engine->Continue();
    Engine->Terminate();
    Engine->WaitFor();
}

void Tmainform::ShowUninstalling(const std::string& title, const std::string& label) {
    pages.SetActivePage(installingpage);
    installingtitle.SetText(title);
    installinglabel.SetText(label);
    FormResize();
    ui::Application.ProcessMessages();
}

void Tmainform::ShowErrorBox(const std::string& text) {
    ui::ShowMessageBox(text, ui::MessageKind::Error);
}

void Tmainform::ShowUninstallFinished() {
    pages.SetActivePage(uninstallfinishpage);
    FormResize();
    back.SetEnabled(false);
    next.SetVisible(false);
    finish.SetVisible(true);
    cancel.SetEnabled(false);
}
