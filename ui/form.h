// Top-level windows: the wizard and the folder chooser, and the application
// object that runs their message loop.
#pragma once

#include <string>

#include "ui/control.h"

namespace ui {

class TButton;

enum class ModalResult { None, Ok, Cancel };

struct FormArgs {
    std::string caption;
    int clientWidth = 0;
    int clientHeight = 0;
    bool closeBox = false;  // a title bar with only the close box; else no title-bar buttons
    HWND owner = nullptr;   // owned forms stay above their owner and get no task-bar button
    int id = 0;
};

// A form with a fixed dialog border, centred on the screen when shown.
class TForm : public TControl {
public:
    explicit TForm(const FormArgs& args);

    int ClientWidth() const { return clientWidth_; }
    int ClientHeight() const { return clientHeight_; }

    // Shows the form; FormShow runs before the form appears.
    void Show();
    // Closes the form: a modal form ends with its modal result (Cancel when
    // none is set), the main form is destroyed, which ends the message loop.
    void Close();
    // Shows the form modally over its owner and waits until it has a result.
    ModalResult ShowModal();
    void SetModalResult(ModalResult result) { modalResult_ = result; }
    // The button the Escape key presses.
    void SetCancelButton(TButton* button) { cancelButton_ = button; }
    // The control that gets the input focus once the form is showing.
    void SetActiveControl(TControl* control);

protected:
    // The form's events, for its own class to handle.
    virtual void FormShow() {}
    virtual void FormResize() {}
    // Asked when the user closes the window (Alt+F4, the close box); false keeps it open.
    virtual bool CloseQuery() { return true; }
    // A button or check box of this form was clicked, or an edit box's text changed.
    virtual void ControlEvent(TControl& /*control*/) {}
    friend class TControl;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void CentreOnScreen();
    // The window's size for the layout's client area at `dpi`.
    SIZE WindowSizeAt(int dpi) const;
    // Shows the form at `dpi`: fonts, bounds and the layout follow; the window
    // moves to `suggested` (the place Windows proposes), when given.
    void ChangeDpi(int dpi, const RECT* suggested);
    static BOOL CALLBACK ScaleChild(HWND window, LPARAM);

    int clientWidth_;
    int clientHeight_;
    bool shown_ = false;
    bool modal_ = false;
    bool closing_ = false;
    ModalResult modalResult_ = ModalResult::None;
    TButton* cancelButton_ = nullptr;
    TControl* activeControl_ = nullptr;
};

class TApplication {
public:
    // Common controls and COM for the shell's folder tree.
    void Initialize();
    void SetTitle(const std::string& title) { title_ = title; }
    const std::string& Title() const { return title_; }
    // The first form made; destroying it ends the loop.
    void SetMainForm(TForm* form) { mainForm_ = form; }
    TForm* MainForm() const { return mainForm_; }
    // Shows the main form and dispatches messages until a quit request.
    void Run();
    // A queued quit request: the loop ends at its next turn.
    void Terminate();
    bool Terminated() const { return terminated_; }
    // Dispatches every pending message once, without waiting.
    void ProcessMessages();
    // Dispatches one message (keyboard navigation of our forms included).
    void DispatchOne(MSG& message);

private:
    std::string title_;
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
};

extern TApplication Application;

}  // namespace ui
