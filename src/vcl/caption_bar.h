#pragma once

#include "described_widget.h"

class QToolButton;

namespace vcl {

// The title bar a form draws itself where the platform's would offer more
// than the form's frame has: the window's icon, its title and a close box, and
// dragging it moves the window. It sits over the top of the window, above
// the client area.
class CaptionBar : public DescribedWidget {
  public:
    explicit CaptionBar(QWidget* window);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QToolButton* closeBox_;
};

}  // namespace vcl
