// The wizard: the main window, owner of the run's state (mode, settings
// record, licence text, base folder and the install engine).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/commandline.h"
#include "app/outcome.h"
#include "app/startup.h"
#include "app/uninstall.h"
#include "cmfunit/logfile.h"
#include "engine/installengine.h"
#include "payload/decipher.h"
#include "payload/settings.h"
#include "ui/controls.h"
#include "ui/form.h"

class Tmainform final : public ui::TForm, public EngineHost, public UninstallView {
public:
    // `programPath` is the running program's file (argument 0), `line` its
    // command line; `log`, when given, receives what the run does and says.
    // FormCreate runs here.
    Tmainform(const std::string& programPath, const CommandLine& line, TLogFile* log = nullptr);
    ~Tmainform() override;

    // The run's state.
    bool UninstallMode = false;
    TInstallSettings Settings{};
    std::string LicenceText;
    std::string BaseFolder;
    std::unique_ptr<tinstallengine> Engine;
    // Uninstall mode: what start-up loaded for the uninstall.
    UninstallInputs Uninstall;
    // Install mode: the installer as start-up read it, open, with the
    // destination and, once the password page took it, the archive's tables;
    // handed to the engine when the install starts.
    InstallStart Start;
    // How the run ends so far (app/outcome.h); the program returns it.
    int ExitCode = kExitCancelledBefore;

    // Controls, in creation order.
    ui::TPanel mainback;
    ui::TPageControl pages;
    ui::TPanel welcomepage, licensepage, passwordpage, scopepage, destinationpage, installingpage,
        finishpage, uninstallfinishpage;
    ui::TButton back, next, finish, cancel;
    ui::TImage welcomeimage;
    ui::TLabel welcometitle, welcomelabel, closeall, clicknext1;
    ui::TLabel licensetitle, licenselabel;
    ui::TMemo license;
    ui::TCheckBox agree;
    ui::TImage passwordimage;
    ui::TLabel passwordtitle, passwordlabel;
    ui::TEdit password;
    ui::TLabel clicknext3;
    ui::TImage scopeimage;
    ui::TLabel scopetitle, scopelabel;
    ui::TCheckBox allusers, justme;
    ui::TLabel clicknext4;
    ui::TImage destinationimage;
    ui::TLabel destinationtitle, installpathlabel;
    ui::TEdit installpath;
    ui::TButton change;
    ui::TCheckBox desktopshortcut;  // shown where the product offers the desktop shortcut
    ui::TLabel clicknext2;
    ui::TImage installingimage;
    ui::TLabel installingtitle, installinglabel;
    ui::TProgressBar installprogress;
    ui::TImage finishimage;
    ui::TLabel finishtitle, finishlabel;
    ui::TCheckBox launch, readme;
    ui::TLabel clickfinish;
    ui::TImage uninstallfinishimage;
    ui::TLabel uninstallfinishtitle, uninstallfinishlabel, clickfinish2;

    // Event handlers.
    void FormCreate();
    void FormShow() override;
    void FormResize() override;
    void NextClick();
    void BackClick();
    void agreeClick();
    void passwordChange();
    void cancelClick();
    void finishClick();
    void changeClick();

    // EngineHost: run on this thread while the engine waits.
    const TInstallSettings& InstallSettings() const override { return Settings; }
    void ShowProgress(int position) override;
    void InstallDone() override;
    void ShowRollingBack() override;

    // Files in use, during the install and the uninstall alike: the wizard
    // asks; /passive closes their programs and leaves them to the restart.
    bool CloseApplications(const std::string& programs) override;
    InUseChoice AskFileInUse(const std::string& path) override;
    void WaitsForRestart(const std::string& path) override;

    // UninstallView.
    void ShowUninstalling(const std::string& title, const std::string& label) override;
    HWND OwnerWindow() override { return Handle(); }
    void ShowErrorBox(const std::string& text) override;
    void ShowUninstallFinished() override;

    // Lets a running engine end before the program does (the worker may be
    // waiting for a call on this thread).
    void StopEngine();

private:
    // After the licence: the password page of an enciphered installer, else
    // the destination page. Back from there: the licence or the welcome page.
    void ShowPageAfterLicence();
    void ShowPageBeforePassword();
    // After the licence and the password: the scope page of a product that
    // may be installed either way (unless a switch chose), else the
    // destination page.
    void ShowPageBeforeDestination();
    // The typed password: true when taken, else the error box, and the edit
    // box is cleared for another try.
    bool TakePassword();
    // The destination page's checks: a usable folder, and one that holds
    // files only when the user agrees. False: the page stays.
    bool AcceptDestination(const std::string& folder);
    void StartInstall();
    // Starts the program again with administrator rights, with the password
    // of the command line while it is held (a typed one is asked for again)
    // and the scope switch (or ""), and ends with its exit code.
    void StartElevated(const std::string& typedPassword, const char* scopeSwitch);
    // A message the wizard would show in an error box: shown (interactive
    // runs), and logged. Then the program ends with exit code `exitCode`.
    void EndWithError(const std::string& text, int exitCode, bool quietly = false);
    // The last page's buttons: back off, next hidden, finish shown, cancel off.
    void ShowFinishButtons();
    bool CloseQuery() override;
    // Clicks and typing reach their handlers here.
    void ControlEvent(ui::TControl& control) override;

    std::string programPath_;
    CommandLine line_;
    TLogFile* log_;
    bool closing_ = false;   // a confirmed cancel: the completion call changes nothing
    bool askScope_ = false;  // the scope page is shown
};

extern Tmainform* mainform;
