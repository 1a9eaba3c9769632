// The base of every window and control: one window procedure finds the C++
// object from the window handle, creation arguments come in a struct, and
// events go to the form the control is on (TForm::ControlEvent). Bounds are
// kept in the object, in layout units (ui/scale.h), so the layout pass can
// read back what it set (and what labels computed); the window gets them
// scaled by its form's DPI.
#pragma once

#include <string>

#include <windows.h>

#include "ui/scale.h"

namespace ui {

const char* OwnWindowClass();  // the class of forms, panels and images

class TControl;

// How a label or an edit box looks (ControlArgs::style).
enum ControlStyle : unsigned char {
    kWordWrap = 1,  // a label whose text wraps; else one line
    kBold = 2,      // a label in the bold font: page titles
    kMasked = 4,    // an edit box that shows a dot for every character typed
    kRadio = 8,     // a check box that is one of a group of choices, of which one is ticked
};

// What a new control is: its id, its size (where the form's layout keeps it),
// its style, its text and its place. Forms describe their controls in
// constant tables of these; the text is a literal of the program (copied
// into the window when it is made), so it stays a plain pointer.
struct ControlArgs {
    short id = 0;
    short width = 0, height = 0;
    unsigned char style = 0;
    const char* text = "";
    short left = 0, top = 0;
};

class TControl {
public:
    virtual ~TControl();
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    HWND Handle() const { return handle_; }
    TControl* Parent() const { return parent_; }

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetBounds(int left, int top, int width, int height);
    void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
    void SetHeight(int v) { SetBounds(left_, top_, width_, v); }

    bool Visible() const;
    void SetVisible(bool visible);
    bool Enabled() const;
    void SetEnabled(bool enabled);
    std::string Text() const;
    virtual void SetText(const std::string& text);

    // The DPI the control is shown at: its form's.
    int Dpi() const;
    // Layout units to this control's pixels, and back (the fewest units covering them).
    int Scaled(int units) const;
    int Unscaled(int pixels) const;
    // The font the control shows its text in, at its DPI.
    HFONT Font() const;
    // The size DrawText gives `text` in the control's font, in layout units;
    // a wrapping text is broken to `wrapWidth` units and only its height counts.
    SIZE TextSize(const std::string& text, bool wordWrap = false, int wrapWidth = 0) const;

    // The object behind a window handle made by this layer, or nullptr.
    static TControl* FromHandle(HWND handle);

protected:
    // A control in `parent` (nullptr: a top-level window).
    TControl(TControl* parent, const ControlArgs& args);
    // Makes the window; standard classes and our own class alike.
    // `wide`: a standard control that keeps its text in UTF-16, whatever the
    // code page can hold (a password box).
    void CreateHandle(const char* className, DWORD style, DWORD exStyle, const char* text,
                      HWND parentOverride = nullptr, bool wide = false);
    // After a size change: labels recompute their height, containers move children.
    virtual void BoundsChanged() {}
    // The form's DPI changed: the font and the window's bounds follow, and
    // BoundsChanged runs (a label's text may take other units at a new scale).
    void DpiChanged();
    // Notifications arriving at the parent for this control.
    virtual void Command(int /*code*/) {}
    virtual LRESULT Notify(NMHDR* /*header*/) { return 0; }
    // WM_CTLCOLOR*: a brush to paint this control with, or nullptr for the default.
    virtual HBRUSH ControlColor(HDC /*dc*/) { return nullptr; }
    // Messages of windows of our own class.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Tells the form this control is on (the top of its parents) that the
    // user used it.
    void NotifyForm();

    HWND handle_ = nullptr;
    bool ownClass_ = false;

private:
    friend LRESULT CALLBACK ControlWindowProc(HWND, UINT, WPARAM, LPARAM);
    void ApplyBounds();

    TControl* parent_;
    int id_;
    int left_, top_, width_, height_;
    unsigned char style_;
    friend class TForm;
    int dpi_ = kDesignDpi;  // a form's own; its controls ask it
};

// A borderless container (also every wizard page).
class TPanel : public TControl {
public:
    TPanel(TControl& parent, const ControlArgs& args);
};

}  // namespace ui
