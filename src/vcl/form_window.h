#pragma once

#include "described_widget.h"

namespace vcl {

class CaptionBar;
class TForm;

// The Qt window of a form: it asks the form before closing and gives Enter
// and Escape to the default and cancel buttons, and to nothing else.
class FormWindow : public DescribedWidget {
  public:
    explicit FormWindow(TForm* form);
    // The form is going away; from now on the window decides alone.
    void Detach() { form_ = nullptr; }

    // Draws the title bar over the window's top itself (or stops): for a
    // frame the platform would draw with more buttons than it has.
    void SetOwnCaptionBar(bool own);
    // How far the client area begins below the window's top.
    int CaptionBarHeight() const;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    TForm* form_;
    CaptionBar* captionBar_ = nullptr;
};

}  // namespace vcl
