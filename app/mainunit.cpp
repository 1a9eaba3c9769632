#include "app/mainunit.h"

#include "app/choosedir.h"
#include "app/controlids.h"
#include "app/destination.h"
#include "app/elevation.h"
#include "app/installedproduct.h"
#include "app/sidepicture.h"
#include "app/startup.h"
#include "app/userplaces.h"
#include "cmfunit/shell.h"
#include "cmfunit/text.h"
#include "cmfunit/unicode.h"
#include "ui/dialogs.h"

// Set by the constructor and cleared by the destructor, so it is null whenever no main form
// exists.
Tmainform* mainform = nullptr;

namespace {

// FormResize derives the layout from these: the pages get 506 - 12 = 494 by 357 - 26 - 17 = 314,
// the same size kParts gives them.
constexpr int kClientWidth = 506;
constexpr int kClientHeight = 357;

// A free function, because its result goes to the base class before any member of the form exists.
// The application's title serves as caption until FormShow composes the real one.
ui::FormArgs MainArgs() {
    ui::FormArgs args;
    args.caption = ui::Application.Title();
    args.clientWidth = kClientWidth;
    args.clientHeight = kClientHeight;
    return args;
}

// A check box as wide as its caption needs (box, gap and text).
int CheckBoxWidth(const ui::TControl& box, const char* text) { return box.TextSize(text).cx + 24; }

// Sets a caption composed of `format` and the product's name (and `more`):
// names and versions are as short as the settings record keeps them.
void Compose(ui::TControl& control, const char* format, const char* name, const char* more = "") {
    // A format with a single %s simply leaves `more` unread, so one call serves both kinds of
    // text.
    char text[768];
    wsprintfA(text, format, name, more);
    control.SetText(text);
}

// The layout's steps: a control keeps its height (a wrapping label computes
// its own from the width it gets) and, unless one is given, its width.
constexpr int kOwnWidth = -1;

// The height passed on is the one the control has now. A wrapping label may change it while taking
// the new width, so a control below it must be placed after it.
void Place(ui::TControl& control, int left, int top, int width = kOwnWidth) {
    control.SetBounds(left, top, width == kOwnWidth ? control.Width() : width, control.Height());
}

// Reads the control's present bounds, so it gives the right answer only once that control has been
// placed.
int Below(const ui::TControl& control, int gap) { return control.Top() + control.Height() + gap; }

constexpr int kButtonW = 81, kButtonH = 26;
constexpr int kEditH = 21, kCheckH = 17, kProgressH = 25;

const char kClickNextText[] = "Click 'Next' to continue.";
const char kClickFinishText[] = "Click 'Finish' to exit Orvalent.";
const char kAgreeText[] = "I have read and agree to the terms of the license agreement.";
const char kInstallRestart[] = " Windows must be restarted to complete the installation.";
const char kUninstallRestart[] = " Windows must be restarted to complete the uninstall.";

using ui::kBold, ui::kMasked, ui::kWordWrap;
constexpr int kWrapBold = kWordWrap | kBold;
constexpr short kPictureW = kSidePictureWidth, kPictureH = kSidePictureHeight;

// The wizard's controls, as the constructor makes them: id, the size the
// layout keeps (0: set by the layout, or by a label from its text), style
// and caption. The captions the program composes are set when it shows.
constexpr struct {
    ui::ControlArgs mainback{ids::mainback, kClientWidth, kClientHeight};
    ui::ControlArgs pages{ids::pages, 494, 314};
    ui::ControlArgs welcomepage{ids::welcomepage};
    ui::ControlArgs licensepage{ids::licensepage};
    ui::ControlArgs passwordpage{ids::passwordpage};
    ui::ControlArgs scopepage{ids::scopepage};
    ui::ControlArgs destinationpage{ids::destinationpage};
    ui::ControlArgs installingpage{ids::installingpage};
    ui::ControlArgs finishpage{ids::finishpage};
    ui::ControlArgs uninstallfinishpage{ids::uninstallfinishpage};
    // The "&" marks the letter that works as the button's access key.
    ui::ControlArgs back{ids::back, kButtonW, kButtonH, 0, "<  &Back"};
    ui::ControlArgs next{ids::next, kButtonW, kButtonH, 0, "&Next  >"};
    ui::ControlArgs finish{ids::finish, kButtonW, kButtonH, 0, "&Finish"};
    ui::ControlArgs cancel{ids::cancel, kButtonW, kButtonH, 0, "&Cancel"};

    ui::ControlArgs welcomeimage{ids::welcomeimage, kPictureW, kPictureH};
    ui::ControlArgs welcometitle{ids::welcometitle, 0, 0, kWrapBold};
    ui::ControlArgs welcomelabel{ids::welcomelabel, 0, 0, kWordWrap};
    ui::ControlArgs closeall{
        ids::closeall, 0, 0, kWordWrap,
        "It is recommended that you close all other applications before continuing."};
    // The caption suits an install; FormShow replaces it in uninstall mode, where this page's Next
    // begins the removal.
    ui::ControlArgs clicknext1{ids::clicknext1, 0, 0, 0, kClickNextText};

    ui::ControlArgs licensetitle{ids::licensetitle, 0, 0, kBold, "License Agreement"};
    ui::ControlArgs licenselabel{ids::licenselabel, 0, 0, 0,
                                 "Please read the following license agreement carefully."};
    ui::ControlArgs license{ids::license};
    ui::ControlArgs agree{ids::agree, 0, kCheckH, 0, kAgreeText};

    ui::ControlArgs passwordimage{ids::passwordimage, kPictureW, kPictureH};
    ui::ControlArgs passwordtitle{ids::passwordtitle, 0, 0, kBold, "Password"};
    ui::ControlArgs passwordlabel{ids::passwordlabel, 0, 0, kWordWrap};
    ui::ControlArgs password{ids::password, 0, kEditH, kMasked};
    ui::ControlArgs clicknext3{ids::clicknext3, 0, 0, 0, kClickNextText};

    ui::ControlArgs scopeimage{ids::scopeimage, kPictureW, kPictureH};
    ui::ControlArgs scopetitle{ids::scopetitle, 0, 0, kBold, "Installation Scope"};
    ui::ControlArgs scopelabel{ids::scopelabel, 0, 0, kWordWrap};
    ui::ControlArgs allusers{ids::allusers, 0, kCheckH, ui::kRadio,
                             "Install for all users of this computer"};
    ui::ControlArgs justme{ids::justme, 0, kCheckH, ui::kRadio, "Install just for me"};
    ui::ControlArgs clicknext4{ids::clicknext4, 0, 0, 0, kClickNextText};

    ui::ControlArgs destinationimage{ids::destinationimage, kPictureW, kPictureH};
    ui::ControlArgs destinationtitle{ids::destinationtitle, 0, 0, kBold, "Destination"};
    ui::ControlArgs installpathlabel{ids::installpathlabel, 0, 0, kWordWrap};
    ui::ControlArgs installpath{ids::installpath, 0, kEditH};
    ui::ControlArgs change{ids::change, 65, 22, 0, "Change..."};
    ui::ControlArgs desktopshortcut{ids::desktopshortcut, 0, kCheckH, 0,
                                    "Create a desktop shortcut"};
    ui::ControlArgs clicknext2{ids::clicknext2, 0, 0, kWordWrap};

    ui::ControlArgs installingimage{ids::installingimage, kPictureW, kPictureH};
    // ShowUninstalling replaces this title when the same page serves an uninstall.
    ui::ControlArgs installingtitle{ids::installingtitle, 0, 0, kBold, "Installation in Progress"};
    ui::ControlArgs installinglabel{ids::installinglabel, 0, 0, kWordWrap};
    ui::ControlArgs installprogress{ids::installprogress, 0, kProgressH};

    ui::ControlArgs finishimage{ids::finishimage, kPictureW, kPictureH};
    ui::ControlArgs finishtitle{ids::finishtitle, 0, 0, kBold, "Installation Completed!"};
    ui::ControlArgs finishlabel{ids::finishlabel, 0, 0, kWordWrap};
    ui::ControlArgs launch{ids::launch, 0, kCheckH};
    ui::ControlArgs readme{ids::readme, 0, kCheckH, 0, "View the readme file."};
    ui::ControlArgs clickfinish{ids::clickfinish, 0, 0, 0, kClickFinishText};

    ui::ControlArgs uninstallfinishimage{ids::uninstallfinishimage, kPictureW, kPictureH};
    ui::ControlArgs uninstallfinishtitle{ids::uninstallfinishtitle, 0, 0, kBold,
                                         "Uninstall Complete!"};
    ui::ControlArgs uninstallfinishlabel{ids::uninstallfinishlabel, 0, 0, kWordWrap};
    ui::ControlArgs clickfinish2{ids::clickfinish2, 0, 0, 0, kClickFinishText};
} kParts;

}  // namespace

Tmainform::Tmainform(const std::string& programPath, const CommandLine& line, TLogFile* log)
    : ui::TForm(MainArgs()),
      mainback(*this, kParts.mainback),
      pages(mainback, kParts.pages),
      welcomepage(pages, kParts.welcomepage),
      licensepage(pages, kParts.licensepage),
      passwordpage(pages, kParts.passwordpage),
      scopepage(pages, kParts.scopepage),
      destinationpage(pages, kParts.destinationpage),
      installingpage(pages, kParts.installingpage),
      finishpage(pages, kParts.finishpage),
      uninstallfinishpage(pages, kParts.uninstallfinishpage),
      back(mainback, kParts.back),
      next(mainback, kParts.next),
      finish(mainback, kParts.finish),
      cancel(mainback, kParts.cancel),
      welcomeimage(welcomepage, kParts.welcomeimage, DrawSidePicture),
      welcometitle(welcomepage, kParts.welcometitle),
      welcomelabel(welcomepage, kParts.welcomelabel),
      closeall(welcomepage, kParts.closeall),
      clicknext1(welcomepage, kParts.clicknext1),
      licensetitle(licensepage, kParts.licensetitle),
      licenselabel(licensepage, kParts.licenselabel),
      license(licensepage, kParts.license),
      agree(licensepage, kParts.agree),
      passwordimage(passwordpage, kParts.passwordimage, DrawSidePicture),
      passwordtitle(passwordpage, kParts.passwordtitle),
      passwordlabel(passwordpage, kParts.passwordlabel),
      password(passwordpage, kParts.password),
      clicknext3(passwordpage, kParts.clicknext3),
      scopeimage(scopepage, kParts.scopeimage, DrawSidePicture),
      scopetitle(scopepage, kParts.scopetitle),
      scopelabel(scopepage, kParts.scopelabel),
      allusers(scopepage, kParts.allusers),
      justme(scopepage, kParts.justme),
      clicknext4(scopepage, kParts.clicknext4),
      destinationimage(destinationpage, kParts.destinationimage, DrawSidePicture),
      destinationtitle(destinationpage, kParts.destinationtitle),
      installpathlabel(destinationpage, kParts.installpathlabel),
      installpath(destinationpage, kParts.installpath),
      change(destinationpage, kParts.change),
      desktopshortcut(destinationpage, kParts.desktopshortcut),
      clicknext2(destinationpage, kParts.clicknext2),
      installingimage(installingpage, kParts.installingimage, DrawSidePicture),
      installingtitle(installingpage, kParts.installingtitle),
      installinglabel(installingpage, kParts.installinglabel),
      installprogress(installingpage, kParts.installprogress),
      finishimage(finishpage, kParts.finishimage, DrawSidePicture),
      finishtitle(finishpage, kParts.finishtitle),
      finishlabel(finishpage, kParts.finishlabel),
      launch(finishpage, kParts.launch),
      readme(finishpage, kParts.readme),
      clickfinish(finishpage, kParts.clickfinish),
      uninstallfinishimage(uninstallfinishpage, kParts.uninstallfinishimage, DrawSidePicture),
      uninstallfinishtitle(uninstallfinishpage, kParts.uninstallfinishtitle),
      uninstallfinishlabel(uninstallfinishpage, kParts.uninstallfinishlabel),
      clickfinish2(uninstallfinishpage, kParts.clickfinish2),
      programPath_(programPath),
      line_(line),
      log_(log) {
    mainform = this;
    ui::Application.SetMainForm(this);
    for (ui::TControl* page :
         {static_cast<ui::TControl*>(&welcomepage), static_cast<ui::TControl*>(&licensepage),
          static_cast<ui::TControl*>(&passwordpage), static_cast<ui::TControl*>(&scopepage),
          static_cast<ui::TControl*>(&destinationpage), static_cast<ui::TControl*>(&installingpage),
          static_cast<ui::TControl*>(&finishpage),
          static_cast<ui::TControl*>(&uninstallfinishpage)})
        pages.AddPage(*page);
    pages.SetActivePage(welcomepage);

    back.SetEnabled(false);
    finish.SetVisible(false);
    launch.SetChecked(true);
    allusers.SetChecked(true);
    desktopshortcut.SetChecked(true);

    FormCreate();
}

// The engine holds a reference to this form and reports to it, so it has to be stopped while the
// controls still exist.
Tmainform::~Tmainform() {
    StopEngine();
    if (mainform == this) mainform = nullptr;
}

void Tmainform::FormCreate() {
    UninstallMode = line_.uninstall;
    FormResize();

    if (UninstallMode) {
        const Status found = LoadUninstallStart(line_.uninstallName,
                                                line_.scope == ScopeSwitch::CurrentUser, Uninstall);
        Settings.MainExeName.Set(Uninstall.MainExeName);
        Settings.ProductName.Set(Uninstall.ProductName);
        BaseFolder = Uninstall.BaseFolder;
        Settings.StartMenuFolder.Set(Uninstall.StartMenuFolder);
        Settings.AppDataFolder.Set(Uninstall.AppDataFolder);
        if (!found.Ok()) EndWithError(found.Message(), kExitCannotBegin);
        return;
    }

    Status begun;
    {
        CheckProgressWindow progress;
        begun = BeginInstall(programPath_, line_, log_, Start, &progress);
    }
    // The pages show what the check passed, also when the run ends here.
    Settings = Start.installer.settings;
    LicenceText = std::move(Start.installer.licence);
    BaseFolder = Start.baseFolder;
    desktopshortcut.SetVisible(
        (ProductShortcuts(Settings) & (kOfferDesktopShortcut | kNoDesktopShortcut)) ==
        kOfferDesktopShortcut);
    askScope_ = ProductScope(Settings) == kScopeEither && line_.scope == ScopeSwitch::None &&
                line_.mode == RunMode::Interactive;
    if (!begun.Ok()) return EndWithError(begun.Message(), Start.exitCode, Start.quiet);
    if (NeedsElevation(Start.forUser, askScope_, IsElevated())) StartElevated(line_.password, "");
}

// Lets an elevated copy of the program do the work and takes over its exit code, so whoever
// started this process sees the result of the real run. The window is hidden first to keep two
// wizards from showing at once.
void Tmainform::StartElevated(const std::string& typedPassword, const char* scopeSwitch) {
    SetVisible(false);
    ExitCode = RunElevated(programPath_, ElevatedArguments(line_, typedPassword, scopeSwitch), log_,
                           line_.mode == RunMode::Interactive);
    ui::Application.Terminate();
}

// The text is logged in every mode, but a box appears only in an interactive run that is not to be
// quiet. Terminate does not leave the calling method, so callers return right after this call.
void Tmainform::EndWithError(const std::string& text, int exitCode, bool quietly) {
    LogLine(log_, {"error: ", text});
    if (line_.mode == RunMode::Interactive && !quietly)
        ui::ShowMessageBox(text, ui::MessageKind::Error);
    ExitCode = exitCode;
    ui::Application.Terminate();
}

void Tmainform::FormShow() {
    // The copy has to live as long as `name`, which points into it through all the calls below.
    const std::string pn = Settings.ProductName.Get();
    const char* name = pn.c_str();
    if (!UninstallMode) {
        Compose(*this, "%s Installer - Orvalent", name);
        Compose(welcometitle, "Welcome to the %s installer!", name);
        Compose(welcomelabel, "Orvalent will install %s %s on your computer.", name,
                Settings.Version.Get().c_str());
        license.SetText(LicenceText);
        Compose(
            passwordlabel,
            "The installation of %s is protected by a password. Please enter the password:", name);
        // A password from the command line is put in the box, where ShowPageAfterLicence finds it
        // and enables Next at once. The copy in line_ is wiped right after, so from here on the
        // box is the place to read it.
        password.SetUtf8Text(line_.password);
        WipeText(line_.password);
        Compose(scopelabel,
                "%s can be installed for everyone who uses this computer, or just for you.", name);
        Compose(installpathlabel, "Install %s to:", name);
        installpath.SetText(Start.destination);
        Compose(clicknext2, "Click 'Next' to begin installing %s.", name);
        Compose(installinglabel, "Installing %s...", name);
        Compose(finishlabel, "%s was successfully installed on your computer.", name);
        Compose(launch, "Run %s.", name);
    } else {
        Compose(*this, "%s Uninstaller - Orvalent", name);
        Compose(welcometitle, "Welcome to the %s Uninstaller!", name);
        Compose(welcomelabel, "Orvalent will uninstall %s from your computer.", name);
        Compose(clicknext1, "Click 'Next' to begin uninstalling %s.", name);
        Compose(uninstallfinishlabel, "%s was successfully removed from your computer.", name);
    }
    // The composed texts change the heights of wrapped labels, which the
    // layout places the controls below them by.
    FormResize();
    // Without questions: straight to the installing page, nothing to cancel.
    if (!UninstallMode && line_.mode == RunMode::Passive && !ui::Application.Terminated()) {
        // FormCreate may already have ended the run, hence the test for Terminated. A passive run
        // cannot ask about a folder that holds other files, so it only logs the note that
        // AcceptDestination writes after a Yes.
        cancel.SetEnabled(false);
        if (FolderHoldsOtherFiles(installpath.Text(), Start.installedFolder))
            LogLine(log_, ExistingFolderNote(installpath.Text()));
        StartInstall();
    }
}

void Tmainform::FormResize() {
    mainback.SetBounds(0, 0, ClientWidth(), ClientHeight());
    const int MW = mainback.Width(), MH = mainback.Height();
    pages.SetBounds(6, 5, MW - 12, MH - cancel.Height() - 17);
    const int buttonTop = Below(pages, 6);
    Place(cancel, MW - cancel.Width() - 6, buttonTop);
    Place(next, cancel.Left() - next.Width() - 6, buttonTop);
    Place(back, next.Left() - back.Width(), buttonTop);
    Place(finish, next.Left(), buttonTop);

    // Every page has the same size: the page control's inner area.
    const int PW = welcomepage.Width(), PH = welcomepage.Height();
    for (ui::TImage* image : {&welcomeimage, &passwordimage, &scopeimage, &destinationimage,
                              &installingimage, &finishimage, &uninstallfinishimage})
        image->SetBounds(0, 0, kSidePictureWidth, PH);
    // The text column beside the side picture, and its closing line.
    constexpr int X = kSidePictureWidth + 16;
    const int W = PW - X - 16;
    const int clickTop = PH - clicknext1.Height() - 16;
    // An edit box leaves room for the Change button beside it.
    const int editW = PW - X - change.Width() - 24;

    Place(welcometitle, X, 16, W);
    Place(welcomelabel, X, 64, W);
    Place(closeall, X, Below(welcomelabel, 32), W);
    Place(clicknext1, X, clickTop);

    Place(licensetitle, 16, 16);
    Place(licenselabel, 16, Below(licensetitle, 16));
    {
        const int top = Below(licenselabel, 8);
        license.SetBounds(16, top, PW - 32, PH - top - agree.Height() - 32);
    }
    Place(agree, 16, Below(license, 16), CheckBoxWidth(agree, kAgreeText));

    Place(passwordtitle, X, 16);
    Place(passwordlabel, X, 64, W);
    Place(password, X, Below(passwordlabel, 8), editW);
    Place(clicknext3, X, clickTop);

    Place(scopetitle, X, 16);
    Place(scopelabel, X, 64, W);
    Place(allusers, X + 24, Below(scopelabel, 16), W - 24);
    Place(justme, X + 24, allusers.Top() + 32, W - 24);
    Place(clicknext4, X, clickTop);

    Place(destinationtitle, X, 16);
    Place(installpathlabel, X, 64, W);
    Place(installpath, X, Below(installpathlabel, 8), editW);
    Place(change, X + editW + 8, installpath.Top());
    Place(desktopshortcut, X, Below(installpath, 16), W);
    Place(clicknext2, X, clickTop, W);

    Place(installingtitle, X, 16);
    Place(installinglabel, X, 64, W);
    Place(installprogress, X, Below(installinglabel, 8), W);

    Place(finishtitle, X, 16);
    Place(finishlabel, X, 64, W);
    Place(launch, X + 24, Below(finishlabel, 32), W);
    Place(readme, X + 24, launch.Top() + 32, W);
    Place(clickfinish, X, clickTop);

    Place(uninstallfinishtitle, X, 16);
    Place(uninstallfinishlabel, X, 64, W);
    Place(clickfinish2, X, clickTop);
}

// Finds the handler by the control's address. Controls without an entry, such as the two scope
// buttons, need none, because their state is read when Next or Finish is pressed.
void Tmainform::ControlEvent(ui::TControl& control) {
    if (&control == &back) BackClick();
    if (&control == &next) NextClick();
    if (&control == &finish) finishClick();
    if (&control == &cancel) cancelClick();
    if (&control == &agree) agreeClick();
    if (&control == &password) passwordChange();
    if (&control == &change) changeClick();
}

void Tmainform::NextClick() {
    ui::TControl* page = pages.ActivePage();
    if (UninstallMode) {
        if (page == &welcomepage) {
            EndLogInside(log_, BaseFolder);
            const Outcome ended = RunUninstall(Uninstall, *this);
            ExitCode = ExitCodeOf(ended);
            if (!ended.Message().empty()) ShowErrorBox(ended.Message());
            if (ended.Kind() == Ending::RestartNeeded) {
                uninstallfinishlabel.SetText(uninstallfinishlabel.Text() + kUninstallRestart);
                FormResize();  // the finish page laid out again for the longer text
            }
        }
        return;
    }
    if (page == &welcomepage) {
        back.SetEnabled(true);
        if (Settings.HasLicence) {
            pages.SetActivePage(licensepage);
            if (!agree.Checked()) next.SetEnabled(false);
            FormResize();
        } else {
            ShowPageAfterLicence();
        }
    } else if (page == &licensepage) {
        ShowPageAfterLicence();
    } else if (page == &passwordpage) {
        if (!TakePassword()) return;
        ShowPageBeforeDestination();
    } else if (page == &scopepage) {
        if (!justme.Checked() && !IsElevated()) return StartElevated("", kAllUsersSwitch);
        if (const Status chosen = ChooseScope(Start, line_, justme.Checked()); !chosen.Ok())
            return EndWithError(chosen.Message(), Start.exitCode);
        BaseFolder = Start.baseFolder;
        installpath.SetText(Start.destination);
        pages.SetActivePage(destinationpage);
        FormResize();
    } else if (page == &destinationpage) {
        if (AcceptDestination(installpath.Text())) StartInstall();
    }
}

// Follows the same conditions as the way forward, in reverse, so pages that were skipped stay
// skipped. For example, with no password and no scope question, Back on the destination page leads
// to the licence, or to the welcome page if there is none.
void Tmainform::BackClick() {
    if (UninstallMode) return;
    ui::TControl* page = pages.ActivePage();
    if (page == &licensepage) {
        // The licence page may have turned Next off for want of agreement; the welcome page must
        // not inherit that.
        next.SetEnabled(true);
        back.SetEnabled(false);
        pages.SetActivePage(welcomepage);
    } else if (page == &passwordpage) {
        next.SetEnabled(true);  // the licence was agreed to on the way here
        ShowPageBeforePassword();
    } else if (page == &destinationpage && askScope_) {
        // Has to be tested before the branch below, which also takes the destination page and
        // would jump over the scope question.
        pages.SetActivePage(scopepage);
    } else if (page == &destinationpage || page == &scopepage) {
        if (Start.Enciphered()) {
            pages.SetActivePage(passwordpage);
        } else {
            ShowPageBeforePassword();
        }
    }
}

// Reached from the welcome page or the licence page, whichever comes last before the password.
void Tmainform::ShowPageAfterLicence() {
    if (Start.Enciphered()) {
        // The box may already hold a password from the command line or from an earlier visit; Next
        // is then usable without typing.
        next.SetEnabled(!password.Text().empty());
        pages.SetActivePage(passwordpage);
        SetActiveControl(&password);
        FormResize();
    } else {
        ShowPageBeforeDestination();
    }
}

void Tmainform::ShowPageBeforeDestination() {
    // Without a scope question the destination page follows at once, with the folder that
    // BeginInstall worked out.
    pages.SetActivePage(askScope_ ? scopepage : destinationpage);
    FormResize();
}

void Tmainform::ShowPageBeforePassword() {
    if (Settings.HasLicence) {
        pages.SetActivePage(licensepage);
    } else {
        pages.SetActivePage(welcomepage);
        // Landing on the first page turns Back off again, as in the constructor.
        back.SetEnabled(false);
    }
}

// Tries the typed password on the installer itself, so a wrong one is noticed here and not in the
// middle of the install. On failure the box is emptied and given the focus for another try.
bool Tmainform::TakePassword() {
    std::string typed = password.Utf8Text();
    const Status taken = UnlockInstaller(Start, typed);
    if (taken.Ok()) return true;  // the box keeps it for Back, until the install starts
    LogLine(log_, {"error: ", taken.Message()});
    ui::ShowMessageBox(taken.Message(), ui::MessageKind::Error);
    password.Wipe();
    SetActiveControl(&password);
    return false;
}

void Tmainform::agreeClick() { next.SetEnabled(agree.Checked()); }

void Tmainform::passwordChange() {
    // FormShow and StartInstall also change the box while other pages are showing. Next must then
    // keep the state that those pages gave it.
    if (pages.ActivePage() == &passwordpage) next.SetEnabled(!password.Text().empty());
}

bool Tmainform::AcceptDestination(const std::string& folder) {
    if (const Status usable = CheckDestination(folder); !usable.Ok()) {
        ui::ShowMessageBox(usable.Message(), ui::MessageKind::Error);
        SetActiveControl(&installpath);
        return false;
    }
    if (const std::string tooLong = PathTooLong(folder, Start.installer.entries);
        !tooLong.empty()) {
        ui::ShowMessageBox(tooLong, ui::MessageKind::Error);
        SetActiveControl(&installpath);
        return false;
    }
    if (!FolderHoldsOtherFiles(folder, Start.installedFolder)) return true;
    if (!ui::ShowMessageBox(ExistingFolderQuestion(folder), ui::MessageKind::Question))
        return false;
    LogLine(log_, ExistingFolderNote(folder));
    return true;
}

void Tmainform::StartInstall() {
    pages.SetActivePage(installingpage);
    next.SetEnabled(false);
    back.SetEnabled(false);
    FormResize();

    Engine = std::make_unique<tinstallengine>(*this, std::move(Start.decipher));
    Engine->Log = log_;
    const bool ready = Engine->SetUp(Start.installer);
    password.Wipe();  // the archive has its tables now
    Engine->DestFolder = installpath.Text();
    if (!ready) {
        // An installer whose archive cannot be read would install nothing.
        EndWithError(kInstallError, kExitCannotBegin);
        return;
    }
    if (Start.forUser && IsElevated()) Engine->EarlierLineOutside = FirstLineOutsideThisUser;
    // Hidden where the product does not offer it; then it stays ticked.
    Engine->DesktopShortcut = desktopshortcut.Checked();
    LogLine(log_, {"destination ", Engine->DestFolder});
    ExitCode = kExitCancelledDuring;  // until the completion call says otherwise
    Engine->Resume();
}

void Tmainform::ShowProgress(int position) { installprogress.SetPosition(position); }

void Tmainform::ShowRollingBack() { installinglabel.SetText("Rolling back changes..."); }

void Tmainform::InstallDone() {
    if (closing_ || !Engine) return;
    const Outcome& ended = Engine->Ended();
    if (ended.Kind() == Ending::Cancelled) {
        // The user stopped at a file in use; the engine logged it.
        ExitCode = ExitCodeOf(ended);
        ui::Application.Terminate();
        return;
    }
    if (!ended.Succeeded()) return EndWithError(ended.Message(), ExitCodeOf(ended));
    ExitCode = ExitCodeOf(ended);
    if (ended.Kind() == Ending::RestartNeeded)
        finishlabel.SetText(finishlabel.Text() + kInstallRestart);
    if (line_.mode == RunMode::Passive) {
        Close();  // ends by itself, starting nothing
        return;
    }
    pages.SetActivePage(finishpage);
    ShowFinishButtons();
}

// Asks before giving up. A running install needs more care than the other pages, as its engine
// must be halted before the window can go.
void Tmainform::cancelClick() {
    if (UninstallMode) {
        if (ui::ShowMessageBox("Are you sure you want to cancel this uninstall?",
                               ui::MessageKind::Question))
            Close();
        return;
    }
    const char question[] = "Are you sure you want to cancel this installation?";
    if (pages.ActivePage() == &installingpage && Engine) {
        // Paused while the question is open, so the install does not run on behind it. A No lets
        // it continue where it stood.
        Engine->Pause();
        if (!ui::ShowMessageBox(question, ui::MessageKind::Question)) {
            Engine->Continue();
            return;
        }
        installinglabel.SetText("Cancelling installation...");
        installprogress.SetPosition(0);
        // Also keeps a second click, or CloseQuery, from starting another cancellation while
        // StopEngine waits.
        cancel.SetEnabled(false);
        // The file being extracted is finished first; the worker may need
        // this thread for its calls meanwhile.
        StopEngine();
        // Must follow StopEngine, because CloseQuery turns down a close for as long as the engine
        // is unfinished.
        Close();
        return;
    }
    if (ui::ShowMessageBox(question, ui::MessageKind::Question)) Close();
}

void Tmainform::finishClick() {
    if (!UninstallMode) {
        // The box still names the folder the engine was given. The backslash is added so that the
        // file names can simply be joined on.
        const std::string folder = AppendBackslash(installpath.Text());
        if (launch.Checked()) ShellOpen(folder + Settings.MainExeName.Get());
        if (readme.Checked()) ShellOpen(folder + "readme.txt");
    }
    Close();
}

// The dialog opens at the current base folder. OK makes the selection the new base and builds the
// destination from it, replacing any typed path; otherwise both stay as they were.
void Tmainform::changeClick() {
    dir->directory.SelectPath(BaseFolder);
    if (dir->ShowModal() == ui::ModalResult::Ok) {
        BaseFolder = dir->directory.SelectedPath();
        installpath.SetText(DefaultDestination(BaseFolder, Settings));
    }
}

// While the engine is unfinished this refuses the close, even if the user agrees to cancel:
// cancelClick then stops the engine and calls Close itself, which comes back here and passes. With
// Cancel disabled, as in a passive run, the attempt is ignored without a question.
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
    // Makes repeated calls harmless: the destructor calls this again after a cancellation has
    // already stopped the engine.
    if (!Engine || Engine->Finished()) return;
    // Set before the wait so that an InstallDone arriving meanwhile does nothing.
    closing_ = true;
    // A paused engine would never get to see the request to terminate, and WaitFor would then wait
    // forever.
    Engine->Continue();
    Engine->Terminate();
    Engine->WaitFor();
}

// Reuses the installing page for the uninstall, with its own title and label.
void Tmainform::ShowUninstalling(const std::string& title, const std::string& label) {
    pages.SetActivePage(installingpage);
    installingtitle.SetText(title);
    installinglabel.SetText(label);
    FormResize();
    // The uninstall keeps this thread busy inside NextClick, so waiting messages are handled here
    // to let the new page be painted.
    ui::Application.ProcessMessages();
}

void Tmainform::ShowErrorBox(const std::string& text) {
    ui::ShowMessageBox(text, ui::MessageKind::Error);
}

void Tmainform::ShowUninstallFinished() {
    pages.SetActivePage(uninstallfinishpage);
    ShowFinishButtons();
}

// The common last state of both modes: the work is done, so Finish is the one button left to
// press.
void Tmainform::ShowFinishButtons() {
    FormResize();
    back.SetEnabled(false);
    next.SetVisible(false);
    finish.SetVisible(true);
    cancel.SetEnabled(false);
}

// True means the programs may be closed. A run that is not interactive agrees without asking,
// since nobody is there to answer.
bool Tmainform::CloseApplications(const std::string& programs) {
    if (line_.mode != RunMode::Interactive) return true;
    // wsprintfA writes at most 1024 bytes, so a long list of programs is cut off and cannot
    // overrun the buffer.
    char text[1024];
    wsprintfA(text, "These programs use files that are to be %s:\n\n%s\nClose them now%s?",
              UninstallMode ? "deleted" : "replaced", programs.c_str(),
              UninstallMode ? "" : " and start them again when the installation is done");
    return ui::ShowMessageBox(text, ui::MessageKind::Question);
}

// Without a user the answer is Ignore, which leaves the file for the next restart and lets the run
// go on.
InUseChoice Tmainform::AskFileInUse(const std::string& path) {
    if (line_.mode != RunMode::Interactive) return InUseChoice::Ignore;
    const char* action = UninstallMode ? "deleted" : "replaced";
    char text[1024];
    wsprintfA(text,
              "The file %s is in use by another program and cannot be %s.\n\nClose that program "
              "and choose Retry, choose Ignore to have the file %s when Windows restarts, or "
              "Abort to stop the %s.",
              path.c_str(), action, action, UninstallMode ? "uninstall" : "installation");
    const int pressed = ui::AskMessageBox(text, ui::MessageKind::AbortRetryIgnore);
    // Whatever is neither Retry nor Ignore counts as Abort, so an unexpected result stops the work
    // instead of going on.
    return pressed == IDRETRY    ? InUseChoice::Retry
           : pressed == IDIGNORE ? InUseChoice::Ignore
                                 : InUseChoice::Abort;
}

void Tmainform::WaitsForRestart(const std::string& path) {
    LogLine(log_, {path, " is in use: deleted when Windows restarts"});
}
