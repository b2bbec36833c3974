#include <QLabel>

#include "class_registry.h"
#include "control_impl.h"
#include "mnemonics.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

namespace vcl {
namespace {

QLabel* LabelWidget(TControl& control) {
    return static_cast<QLabel*>(ControlAccess::Of(control).widget.data());
}

// While its window's description is being read, a label's font may still
// change: measuring then would load fonts the window never shows, each about
// a millisecond. Loaded measures once the font is settled.
bool InLoadingForm(const TControl& control) {
    const TControl* top = &control;
    while (top->Parent() != nullptr) {
        top = top->Parent();
    }
    const auto* form = dynamic_cast<const TForm*>(top);
    return form != nullptr && form->Loading();
}

QLabel* NewLabelWidget() {
    auto* label = new QLabel();
    // Plain text: no markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

}  // namespace

TLabel::TLabel(TComponent* Owner) : TControl(Owner, NewLabelWidget()) {
    SetInitialSize(65, 17);
    SetTransparent(false);
}

void TLabel::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    FitWidth();
}

void TLabel::SetTransparent(bool transparent) {
    transparent_ = transparent;
    Handle()->setAutoFillBackground(!transparent);
}

void TLabel::SetFocusControl(TWinControl* control) {
    focusControl_ = control;
    LabelWidget(*this)->setBuddy(control == nullptr ? nullptr : ControlAccess::Of(*control).widget);
    CaptionChanged();
}

void TLabel::CaptionChanged() {
    // A label with a buddy reads '&' as an access key mark; captions carry none.
    LabelWidget(*this)->setText(focusControl_ != nullptr ? WithoutAccessKeys(Caption())
                                                         : QString::fromStdString(Caption()));
    FitWidth();
}

void TLabel::Loaded() {
    TControl::Loaded();
    FitWidth();  // the font is settled only now
}

// Width only: the height stays as described, so rows of labels line up
// whatever the substitute font's line height.
void TLabel::FitWidth() {
    if (!autoSize_ || InLoadingForm(*this)) {
        return;
    }
    QWidget* widget = Handle();
    const int width = widget->fontMetrics().horizontalAdvance(QString::fromStdString(Caption()));
    widget->resize(width, widget->height());
}

namespace reader {

void AddLabelClass(std::map<std::string, ClassInfo>& classes) {
    PropertyTable label;
    AddControlProperties(label);
    label["Caption"] = Prop<TLabel>([](TLabel& l, const Value& v) { l.SetCaption(ToString(v)); });
    label["AutoSize"] = Prop<TLabel>([](TLabel& l, const Value& v) { l.SetAutoSize(ToBool(v)); });
    label["Transparent"] =
        Prop<TLabel>([](TLabel& l, const Value& v) { l.SetTransparent(ToBool(v)); });
    classes["TLabel"] = {[](TComponent* owner) { return new TLabel(owner); }, label, false};
}

}  // namespace reader
}  // namespace vcl
