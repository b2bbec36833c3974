#pragma once

#include <string>

#include "vcl/controls.h"

namespace vcl {

class TButton : public TWinControl {
  public:
    static constexpr const char* kClassName = "TButton";

    explicit TButton(TComponent* Owner);
    std::string ClassName() const override { return kClassName; }

    // Enter anywhere in the window activates the default button.
    bool Default() const { return default_; }
    void SetDefault(bool isDefault);
    // Escape anywhere in the window activates the cancel button.
    bool Cancel() const { return cancel_; }
    void SetCancel(bool isCancel) { cancel_ = isCancel; }

    // Runs OnClick as a click would.
    void Click();
    TNotifyEvent OnClick;

  protected:
    TButton(TComponent* Owner, QWidget* widget);
    void CaptionChanged() override;
    void HintChanged() override;

  private:
    void UpdateAccessibleName();

    bool default_ = false;
    bool cancel_ = false;
};

// A line of text that never takes the focus.
class TLabel : public TControl {
  public:
    static constexpr const char* kClassName = "TLabel";

    explicit TLabel(TComponent* Owner);
    std::string ClassName() const override { return kClassName; }

    // The width follows the text; the height stays as described.
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool autoSize);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool transparent);
    // The control this label names: screen readers speak the label's caption
    // as that control's name.
    TWinControl* FocusControl() const { return focusControl_; }
    void SetFocusControl(TWinControl* control);
    // Sets the width to the caption's, when AutoSize is on.
    void FitWidth();

  protected:
    void CaptionChanged() override;
    void Loaded() override;

  private:
    TWinControl* focusControl_ = nullptr;
    bool autoSize_ = true;
    bool transparent_ = false;
};

// A frame with a caption and controls inside, painting its own colour.
class TGroupBox : public TWinControl {
  public:
    static constexpr const char* kClassName = "TGroupBox";

    explicit TGroupBox(TComponent* Owner);
    std::string ClassName() const override { return kClassName; }

  protected:
    void CaptionChanged() override;
};

}  // namespace vcl
