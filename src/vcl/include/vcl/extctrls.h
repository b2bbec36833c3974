#pragma once

#include <string>

#include "vcl/controls.h"
#include "vcl/stdctrls.h"

namespace vcl {

// Shows a picture at its natural size from its top-left corner, clipped to the control.
class TImage : public TControl {
  public:
    static constexpr const char* kClassName = "TImage";

    explicit TImage(TComponent* Owner);
    std::string ClassName() const override { return kClassName; }

    // Loads ":/pictures/<name>"; .jpg through TJPEGImage, .bmp as a bitmap.
    // Of a JPEG only what the control shows is decoded, again should it grow,
    // and on another thread: the rest of the window is built meanwhile.
    // Throws std::runtime_error with a readable message when it cannot; for
    // damage past a JPEG's header, FinishLoading throws it.
    void LoadPicture(const std::string& resourceName);
    // The whole picture's size.
    int PictureWidth() const;
    int PictureHeight() const;

  protected:
    void BoundsChanged() override;
    void FinishLoading() override;
};

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

class TPanel : public TWinControl {
  public:
    static constexpr const char* kClassName = "TPanel";

    explicit TPanel(TComponent* Owner);
    std::string ClassName() const override { return kClassName; }

    void SetBevels(TBevelCut outer, TBevelCut inner, int width);
    TBevelCut BevelOuter() const;
    TBevelCut BevelInner() const;
    int BevelWidth() const;

  protected:
    void CaptionChanged() override;
};

// The caption label of a TLabeledEdit.
class TBoundLabel : public TLabel {
  public:
    static constexpr const char* kClassName = "TBoundLabel";

    explicit TBoundLabel(TComponent* Owner) : TLabel(Owner) {}
    std::string ClassName() const override { return kClassName; }
};

enum TLabelPosition { lpAbove, lpBelow, lpLeft, lpRight };

// A single-line edit box with its caption label beside it.
class TLabeledEdit : public TWinControl {
  public:
    static constexpr const char* kClassName = "TLabeledEdit";

    explicit TLabeledEdit(TComponent* Owner);
    std::string ClassName() const override { return kClassName; }

    std::string Text() const;
    void SetText(const std::string& text);
    void SelectAll();

    // Runs when the box has taken the focus, once the click or key that gave
    // it has been handled: a click has placed the cursor by then, so a
    // selection made here stays.
    TNotifyEvent OnEnter;

    TBoundLabel* EditLabel() const { return label_; }
    TLabelPosition LabelPosition() const { return labelPosition_; }
    void SetLabelPosition(TLabelPosition position);
    int LabelSpacing() const { return labelSpacing_; }
    void SetLabelSpacing(int spacing);
    // Places the label against the box; called whenever either moves or resizes.
    void PlaceLabel();

  protected:
    void BoundsChanged() override;
    void VisibleChanged() override;
    void ParentChanged() override;
    void Loaded() override;

  private:
    TBoundLabel* label_;
    TLabelPosition labelPosition_ = lpAbove;
    int labelSpacing_ = 3;
};

}  // namespace vcl
