/*
 * Draws a captioned frame that holds other controls and registers it for window descriptions.
 * CaptionChanged copies the caption into the widget and asks for a repaint; paintEvent works from
 * that copy.
 */
#include <qdrawutil.h>

#include <QPainter>
#include <QWidget>

#include "class_registry.h"
#include "control_impl.h"
#include "described_widget.h"
#include "vcl/stdctrls.h"

namespace vcl {
namespace {

// An etched frame with the caption over its top edge, in the box's own font.
class GroupBoxWidget : public DescribedWidget {
  public:
    GroupBoxWidget() : DescribedWidget(QAccessible::Grouping) {}

    QString caption;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QFontMetrics metrics = fontMetrics();
        // The frame starts at half the text height so that its top line runs through the caption's
        // middle: height 16 gives 8.
        const int frameTop = metrics.height() / 2;
        qDrawShadeRect(&painter, QRect(0, frameTop, width(), height() - frameTop), palette(), true,
                       1);
        if (caption.isEmpty()) {
            return;
        }
        const QRect textRect(8, 0, metrics.horizontalAdvance(caption) + 4, metrics.height());
        // Must follow the frame: it wipes the line behind the caption, with 2 pixels to spare on
        // each side.
        painter.fillRect(textRect, palette().window());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(textRect, Qt::AlignCenter, caption);
    }
};

}  // namespace

TGroupBox::TGroupBox(TComponent* Owner) : TWinControl(Owner, new GroupBoxWidget(), false) {
    SetInitialSize(185, 105);
}

void TGroupBox::CaptionChanged() {
    auto* widget = static_cast<GroupBoxWidget*>(Handle());
    widget->caption = QString::fromStdString(Caption());
    widget->setAccessibleName(widget->caption);
    widget->update();
}

namespace reader {

void AddGroupBoxClass(std::map<std::string, ClassInfo>& classes) {
    PropertyTable box;
    AddWinControlProperties(box);
    box["Caption"] =
        Prop<TGroupBox>([](TGroupBox& b, const Value& v) { b.SetCaption(ToString(v)); });
    // The last true is holdsControls, which lets the loader create children inside the box.
    classes["TGroupBox"] = {[](TComponent* owner) { return new TGroupBox(owner); }, box, true};
}

}  // namespace reader
}  // namespace vcl
