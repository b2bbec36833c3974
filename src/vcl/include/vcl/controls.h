#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vcl/classes.h"

class QWidget;

namespace vcl {

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

class TWinControl;

// A visible element of a window. Its Qt widget is created by the concrete
// class and lives exactly as long as the control (or its parent's widget).
class TControl : public TComponent {
  public:
    static constexpr const char* kClassName = "TControl";

    ~TControl() override;
    std::string ClassName() const override { return kClassName; }

    TWinControl* Parent() const { return parent_; }
    void SetParent(TWinControl* parent);

    // Relative to the parent's client area; for a window, its outer frame on the desktop.
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetBounds(int left, int top, int width, int height);

    bool Visible() const;
    void SetVisible(bool visible);
    bool Enabled() const;
    void SetEnabled(bool enabled);

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);

    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& hint);
    // The tooltip shows when ShowHint holds; with ParentShowHint, ShowHint follows the parent.
    bool ShowHint() const;
    void SetShowHint(bool show);
    bool ParentShowHint() const { return parentShowHint_; }
    void SetParentShowHint(bool follow);

    TAlign Align() const { return align_; }
    void SetAlign(TAlign align);

    struct Impl;  // the Qt side, private to the library

  protected:
    TControl(TComponent* Owner, QWidget* widget);

    QWidget* Handle() const;
    // The size a control has before the description gives one.
    void SetInitialSize(int width, int height);
    virtual void CaptionChanged() {}
    virtual void HintChanged() {}
    virtual void BoundsChanged() {}
    virtual void VisibleChanged() {}
    virtual void ParentChanged() {}
    // Called once the whole window description has been applied, before
    // Loaded: waits for what its properties left to another thread, and
    // throws std::runtime_error for what that found wrong.
    virtual void FinishLoading() {}
    // Called once the whole window description has been applied.
    virtual void Loaded();
    void UpdateToolTip();

  private:
    friend struct ControlAccess;
    friend class TWinControl;

    std::unique_ptr<Impl> impl_;
    TWinControl* parent_ = nullptr;
    std::string caption_;
    std::string hint_;
    bool showHint_ = false;
    bool parentShowHint_ = true;
    bool visible_ = true;
    TAlign align_ = alNone;
};

// A control that can hold the focus and other controls.
class TWinControl : public TControl {
  public:
    static constexpr const char* kClassName = "TWinControl";

    ~TWinControl() override;
    std::string ClassName() const override { return kClassName; }

    int ControlCount() const { return static_cast<int>(controls_.size()); }
    TControl* Controls(int index) const { return controls_.at(index); }

    int ClientWidth() const;
    int ClientHeight() const;

    int TabOrder() const { return tabOrder_; }
    void SetTabOrder(int order) { tabOrder_ = order; }
    // A control that is not a tab stop never takes the focus.
    bool TabStop() const { return tabStop_; }
    void SetTabStop(bool stop);

    bool Focused() const;
    void SetFocus();

    // Lays out the aligned children over the client area.
    void AlignControls();

  protected:
    TWinControl(TComponent* Owner, QWidget* widget, bool tabStop);
    void Loaded() override;

  private:
    friend class TControl;
    friend struct ControlAccess;

    std::vector<TControl*> controls_;
    int tabOrder_ = -1;
    bool tabStop_;
};

}  // namespace vcl
