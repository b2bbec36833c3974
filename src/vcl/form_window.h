#pragma once

#include "described_widget.h"

namespace vcl {

class TForm;

// The Qt window of a form: it asks the form before closing and gives Enter
// and Escape to the default and cancel buttons, and to nothing else.
class FormWindow : public DescribedWidget {
  public:
    explicit FormWindow(TForm* form);
    // The form is going away; from now on the window decides alone.
    void Detach() { form_ = nullptr; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    TForm* form_;
};

}  // namespace vcl
