#pragma once

#include "described_widget.h"

class QToolButton;

namespace vcl {

// Whether Qt draws windows' frames itself, as on Wayland where the compositor
// leaves them to the program (weston, GNOME): that frame always offers
// minimise and maximise, whatever the window's flags ask for.
bool QtDrawsTheFrame();

// The title bar a form draws itself where the platform's would offer more
// than the form's frame has: the window's icon, its title and a close box, and
// dragging it moves the window. It sits over the top of the window, above
// the client area, and follows the window's title, icon and activation.
class CaptionBar : public DescribedWidget {
  public:
    explicit CaptionBar(QWidget* window);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QToolButton* closeBox_;
};

}  // namespace vcl
