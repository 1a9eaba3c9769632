#include "tests/e2e/installrun.h"

#include "app/controlids.h"
#include "tests/e2e/driver.h"

namespace e2e {

InstallRun RunInstaller(const std::string& exe, const std::string& dest, DWORD outcomeWaitMs) {
    InstallRun run;
    SetupProcess process;
    if (!process.Start(exe, "")) return run;
    run.started = true;

    HWND form = nullptr;
    HWND box = nullptr;
    // Start-up either fails with a box (the wizard never becomes usable),
    // ends silently, or shows the wizard.
    WaitUntil([&] {
        if ((box = process.FindMessageBox()) != nullptr) return true;
        if ((form = process.FindWizard()) != nullptr) return true;
        return !process.Running();
    });
    if (form && !box) {
        run.wizardShown = true;
        const auto control = [&](int id) { return Control(form, id); };
        run.welcomeTitle = WindowText(control(ids::welcometitle));
        const auto shown = [&](int id) { return IsShown(control(id)); };
        Click(control(ids::next));
        WaitUntil([&] { return shown(ids::licensepage) || shown(ids::destinationpage); });
        if (shown(ids::licensepage)) {
            run.licencePageShown = true;
            Click(control(ids::agree));
            Click(control(ids::next));
            WaitUntil([&] { return shown(ids::destinationpage); });
        }
        if (shown(ids::destinationpage)) {
            SetWindowTextRemote(control(ids::installpath), dest);
            Click(control(ids::next));
            WaitUntil(
                [&] {
                    if ((box = process.FindMessageBox()) != nullptr) {
                        if (ReadMessageBox(box).text.find("already exists and holds files") ==
                            std::string::npos)
                            return true;
                        // A folder with files in it: the user goes on.
                        Answer(box, IDYES);
                        WaitUntil([&] { return !IsWindow(box); });
                        box = nullptr;
                    }
                    run.finishPage = shown(ids::finishpage);
                    return run.finishPage || !process.Running();
                },
                outcomeWaitMs);
            if (!box && !run.finishPage && process.Running())
                run.stuck = shown(ids::installingpage);
        }
    }

    if (box) {
        run.boxShown = true;
        const MessageBoxInfo info = ReadMessageBox(box);
        run.boxCaption = info.caption;
        run.boxText = info.text;
        Answer(box, IDOK);
    } else if (run.finishPage) {
        for (int id : {ids::launch, ids::readme})
            if (IsChecked(Control(form, id))) Click(Control(form, id));
        Click(Control(form, ids::finish));
    } else if (run.stuck) {
        // The only way out a user has: Cancel, then Yes.
        Click(Control(form, ids::cancel));
        if (HWND question = process.WaitForMessageBox()) Answer(question, IDYES);
    }
    run.ended = process.WaitForExit(kWaitMs, &run.exitCode);
    return run;  // a process still running is killed here
}

}  // namespace e2e
