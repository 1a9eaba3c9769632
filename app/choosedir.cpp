/*
 * Lays out the folder chooser and keeps OK from being accepted while no folder is selected. The
 * constructor makes the controls and calls FormCreate, which does the first layout through
 * FormResize; clicks arrive in ControlEvent, which sets the modal result.
 */
#include "app/choosedir.h"

#include "app/controlids.h"
#include "ui/dialogs.h"

Tdir* dir = nullptr;

namespace {

ui::FormArgs DirArgs(HWND owner) {
    ui::FormArgs args;
    args.caption = "Select Folder";
    args.clientWidth = 271;
    args.clientHeight = 306;
    args.closeBox = true;
    args.owner = owner;
    return args;
}

// The chooser's controls: id, the size the layout keeps, style and caption.
constexpr struct {
    ui::ControlArgs Panel1{ids::Panel1, 271, 306};
    ui::ControlArgs directory{ids::directory};
    ui::ControlArgs OK{ids::OK, 81, 26, 0, "OK"};
    ui::ControlArgs cancel{ids::dircancel, 81, 26, 0, "Cancel"};
} kParts;

}  // namespace

Tdir::Tdir(HWND owner)
    : ui::TForm(DirArgs(owner)),
      Panel1(*this, kParts.Panel1),
      directory(Panel1, kParts.directory),
      OK(Panel1, kParts.OK),
      cancel(Panel1, kParts.cancel) {
    SetCancelButton(&cancel);
    FormCreate();
}

void Tdir::ControlEvent(ui::TControl& control) {
    if (&control == &OK) {
        // Set before okClick runs, because okClick takes it back to None when no folder is
        // selected; in the other order that refusal would be overwritten.
        SetModalResult(ui::ModalResult::Ok);
        okClick();
    } else if (&control == &cancel) {
        SetModalResult(ui::ModalResult::Cancel);
    }
}

void Tdir::FormCreate() { FormResize(); }

void Tdir::FormResize() {
    Panel1.SetBounds(0, 0, ClientWidth(), ClientHeight());
    // At 271 by 306 the tree is 259 wide and 262 high, cancel lands at 184, 274 and OK at 97, 274.
    // OK is placed from cancel, so cancel goes first.
    directory.SetBounds(6, 6, Panel1.Width() - 12, Panel1.Height() - OK.Height() - 18);
    cancel.SetBounds(Panel1.Width() - cancel.Width() - 6, directory.Top() + directory.Height() + 6,
                     cancel.Width(), cancel.Height());
    OK.SetBounds(cancel.Left() - OK.Width() - 6, cancel.Top(), OK.Width(), OK.Height());
}

void Tdir::FormShow() { SetActiveControl(&directory); }

void Tdir::okClick() {
    if (directory.SelectedPath().empty()) {
        ui::ShowMessageBox(
            "You have not specified a valid folder.\nPlease select a folder and click OK.",
            ui::MessageKind::Error);
        SetModalResult(ui::ModalResult::None);
    }
}
