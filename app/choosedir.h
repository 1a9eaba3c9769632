// The folder chooser: a modal dialog with the shell's folder tree, in which
// the user picks the folder under which the product is installed.
#pragma once

#include <string>

#include "ui/controls.h"
#include "ui/form.h"
#include "ui/shelltree.h"

class Tdir final : public ui::TForm {
public:
    // Made hidden at start-up, owned by the wizard's window, reused for every showing.
    explicit Tdir(HWND owner);

    ui::TPanel Panel1;
    ui::TShellTree directory;
    ui::TButton OK;
    ui::TButton cancel;

    void FormCreate();
    void FormResize() override;
    void FormShow() override;
    void okClick();

private:
    void ControlEvent(ui::TControl& control) override;
};

extern Tdir* dir;
