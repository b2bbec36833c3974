/*
 * Draws a panel as up to two nested bevels around a centred caption and registers it with the form
 * reader. The bevel settings live in the PanelWidget: SetBevels writes them there and asks for a
 * repaint, and the getters read them back. The reader's bevel properties go through SetBevels too.
 */
#include <qdrawutil.h>

#include <QPainter>
#include <QWidget>

#include "class_registry.h"
#include "control_impl.h"
#include "described_widget.h"
#include "vcl/extctrls.h"

namespace vcl {
namespace {

// Shows its caption as a label does, so screen readers read it as one.
class PanelWidget : public DescribedWidget {
  public:
    PanelWidget() : DescribedWidget(QAccessible::StaticText) {}

    QString caption;
    TBevelCut outer = bvRaised;
    TBevelCut inner = bvNone;
    int bevelWidth = 1;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QRect area = rect();
        // The outer bevel comes first, and what it leaves is the inner one's area. bvSpace draws
        // nothing but still takes its width, while bvNone takes none. On a panel of 185 by 41 with
        // a bevel width of 2, a raised outer and a bvSpace inner bevel leave 177 by 33 for the
        // caption.
        for (const TBevelCut cut : {outer, inner}) {
            if (cut == bvLowered || cut == bvRaised) {
                qDrawShadePanel(&painter, area, palette(), cut == bvLowered, bevelWidth);
            }
            if (cut != bvNone) {
                area.adjust(bevelWidth, bevelWidth, -bevelWidth, -bevelWidth);
            }
        }
        // The text flags below ask for no mnemonics, so an '&' in the caption is drawn as it
        // stands.
        painter.setPen(palette().color(QPalette::WindowText));
        // A long file name in a passing word is cut in the middle; the whole
        // caption is what a screen reader says.
        painter.drawText(area, Qt::AlignCenter,
                         fontMetrics().elidedText(caption, Qt::ElideMiddle, area.width()));
    }
};

PanelWidget* NewPanelWidget() {
    auto* panel = new PanelWidget();
    // paintEvent draws only bevels and text, so Qt has to fill the background beforehand.
    panel->setAutoFillBackground(true);
    return panel;
}

}  // namespace

// The widget made here is what every static_cast to PanelWidget in the methods below relies on.
TPanel::TPanel(TComponent* Owner) : TWinControl(Owner, NewPanelWidget(), false) {
    SetInitialSize(185, 41);
}

void TPanel::SetBevels(TBevelCut outer, TBevelCut inner, int width) {
    auto* widget = static_cast<PanelWidget*>(Handle());
    widget->outer = outer;
    widget->inner = inner;
    widget->bevelWidth = width;
    widget->update();
}

TBevelCut TPanel::BevelOuter() const {
    return static_cast<PanelWidget*>(Handle())->outer;
}
TBevelCut TPanel::BevelInner() const {
    return static_cast<PanelWidget*>(Handle())->inner;
}
int TPanel::BevelWidth() const {
    return static_cast<PanelWidget*>(Handle())->bevelWidth;
}

void TPanel::CaptionChanged() {
    auto* widget = static_cast<PanelWidget*>(Handle());
    widget->caption = QString::fromStdString(Caption());
    widget->setAccessibleName(widget->caption);
    widget->update();
}

namespace reader {
namespace {

TBevelCut ToBevel(const Value& value) {
    return ToEnum<TBevelCut>(value, {{"bvNone", bvNone},
                                     {"bvLowered", bvLowered},
                                     {"bvRaised", bvRaised},
                                     {"bvSpace", bvSpace}});
}

}  // namespace

void AddPanelClass(std::map<std::string, ClassInfo>& classes) {
    PropertyTable panel;
    AddWinControlProperties(panel);
    panel["Caption"] = Prop<TPanel>([](TPanel& p, const Value& v) { p.SetCaption(ToString(v)); });
    // Each bevel property passes the current values of the other two, so they can arrive in any
    // order without undoing one another.
    panel["BevelOuter"] = Prop<TPanel>(
        [](TPanel& p, const Value& v) { p.SetBevels(ToBevel(v), p.BevelInner(), p.BevelWidth()); });
    panel["BevelInner"] = Prop<TPanel>(
        [](TPanel& p, const Value& v) { p.SetBevels(p.BevelOuter(), ToBevel(v), p.BevelWidth()); });
    panel["BevelWidth"] = Prop<TPanel>([](TPanel& p, const Value& v) {
        const int width = ToInt(v);
        // SetBevels does not check the width itself, and a negative one would make paintEvent's
        // area grow instead of shrink. The error is thrown before the panel is changed.
        if (width < 1) {
            throw ValueError("a bevel is at least 1 pixel wide");
        }
        p.SetBevels(p.BevelOuter(), p.BevelInner(), width);
    });
    classes["TPanel"] = {[](TComponent* owner) { return new TPanel(owner); }, panel, true};
}

}  // namespace reader
}  // namespace vcl
