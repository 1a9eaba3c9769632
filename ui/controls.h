// The controls the wizard and the folder chooser use, thin over the standard
// Windows controls.
#pragma once

#include <string>
#include <vector>

#include "ui/control.h"

namespace ui {

// A push button; "&" in its caption marks the access key. A click is an
// event of its form.
class TButton : public TControl {
public:
    TButton(TControl& parent, const ControlArgs& args);
    void Click();

protected:
    void Command(int code) override;
};

// An auto-ticking check box, or with kRadio one of a page's choices (ticking
// one unticks the others); its form hears of a click after the tick has changed.
class TCheckBox : public TControl {
public:
    TCheckBox(TControl& parent, const ControlArgs& args);
    bool Checked() const;
    void SetChecked(bool checked);

protected:
    void Command(int code) override;
};

// A label. A single-line label sizes itself to its text; a word-wrapped one
// keeps the width it is given and computes its height from text and font,
// which the layout pass reads back.
class TLabel : public TControl {
public:
    // kWordWrap and kBold of `args.style` choose the kind.
    TLabel(TControl& parent, const ControlArgs& args);
    void SetText(const std::string& text) override;

protected:
    void BoundsChanged() override;

private:
    void AutoSize();
    bool wordWrap_;
    bool sizing_ = false;
};

// A one-line edit box; a masked one shows a dot for every character typed.
// Its form hears of every change of its text.
class TEdit : public TControl {
public:
    // kMasked of `args.style`: a password box, which keeps its text in
    // UTF-16: read and set it as UTF-8 with the calls below, never through
    // the code page.
    TEdit(TControl& parent, const ControlArgs& args);
    std::string Utf8Text() const;
    void SetUtf8Text(const std::string& text);
    // Empties the box, its old text overwritten first.
    void Wipe();

protected:
    void Command(int code) override;
};

// A read-only multi-line text box with both scroll bars; it takes the tab key.
class TMemo : public TControl {
public:
    TMemo(TControl& parent, const ControlArgs& args);

protected:
    HBRUSH ControlColor(HDC dc) override;
};

// A progress bar with the range 0 to 100.
class TProgressBar : public TControl {
public:
    TProgressBar(TControl& parent, const ControlArgs& args);
    void SetPosition(int position);
};

// A bitmap drawn stretched over the control's whole area.
class TImage : public TControl {
public:
    // Makes the picture for a DPI; the control owns what it returns (null: a plain area).
    using Picture = HBITMAP (*)(int dpi);
    TImage(TControl& parent, const ControlArgs& args, Picture draw);
    ~TImage() override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    Picture draw_;
    HBITMAP bitmap_ = nullptr;
    int bitmapDpi_ = 0;
};

// A page control with hidden tabs: a framed area holding pages, one visible.
class TPageControl : public TControl {
public:
    TPageControl(TControl& parent, const ControlArgs& args);
    // The pages are made by the caller with this control as parent.
    void AddPage(TControl& page);
    TControl* ActivePage() const { return active_; }
    void SetActivePage(TControl& page);

protected:
    void BoundsChanged() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    static constexpr int kFrame = 2;
    std::vector<TControl*> pages_;
    TControl* active_ = nullptr;
};

}  // namespace ui
