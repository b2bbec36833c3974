/*
 * Implements an edit box with a caption label kept beside it as a separate control under the same
 * parent. PlaceLabel works out the label's position from the edit's bounds, the chosen side and
 * the spacing; the handlers for changed bounds, visibility and parent carry those changes over to
 * the label. The reader part sets properties through the same methods, and those that change the
 * label's size or caption place it again afterwards.
 */
#include <QEvent>
#include <QLineEdit>
#include <QMetaObject>

#include "class_registry.h"
#include "control_impl.h"
#include "vcl/extctrls.h"
#include "vcl/qt_access.h"

namespace vcl {
namespace {

// The cast holds because the constructor gives the control a QLineEdit. The const_cast lets const
// methods such as Text share this helper, as ControlAccess::Of is handed a non-const control.
QLineEdit* EditOf(const TControl& control) {
    return static_cast<QLineEdit*>(ControlAccess::Of(const_cast<TControl&>(control)).widget.data());
}

// Tells OnEnter after the event that brought the focus: Qt gives the focus
// on a mouse press before the box handles that press, which puts the cursor
// where it was clicked.
class EnterWatcher : public QObject {
  public:
    // The edit is the watcher's QObject parent, so the watcher is deleted along with it.
    EnterWatcher(QLineEdit* edit, TLabeledEdit* owner) : QObject(edit), owner_(owner) {}

    // The watcher is also the context of the queued call, so a call still pending when the edit is
    // destroyed is dropped. OnEnter is looked up when the call runs, not when the focus arrives.
    // The event is passed on, so the edit still handles its focus itself.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) {
            QMetaObject::invokeMethod(
                this,
                [owner = owner_] {
                    if (owner->OnEnter) {
                        owner->OnEnter(owner);
                    }
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    TLabeledEdit* owner_;
};

}  // namespace

TLabeledEdit::TLabeledEdit(TComponent* Owner)
    : TWinControl(Owner, new QLineEdit(), true), label_(new TBoundLabel(this)) {
    label_->SetName("SubLabel");
    label_->SetFocusControl(this);
    SetInitialSize(121, 21);
    QLineEdit* edit = EditOf(*this);
    edit->installEventFilter(new EnterWatcher(edit, this));
}

std::string TLabeledEdit::Text() const {
    return EditOf(*this)->text().toStdString();
}

void TLabeledEdit::SetText(const std::string& text) {
    EditOf(*this)->setText(QString::fromStdString(text));
}

void TLabeledEdit::SelectAll() {
    EditOf(*this)->selectAll();
}

void TLabeledEdit::SetLabelPosition(TLabelPosition position) {
    labelPosition_ = position;
    PlaceLabel();
}

void TLabeledEdit::SetLabelSpacing(int spacing) {
    labelSpacing_ = spacing;
    PlaceLabel();
}

// For an edit at (100, 50) of 121 by 21, a label of 40 by 17 and a spacing of 3, lpAbove gives
// (100, 30), lpBelow (100, 74), lpLeft (57, 52) and lpRight (224, 52). Beside the edit the label
// is centred on its height; a taller label starts above the edit's top. Nothing is moved while
// either control has no widget.
void TLabeledEdit::PlaceLabel() {
    if (Widget(label_) == nullptr || Handle() == nullptr) {
        return;
    }
    const int w = label_->Width();
    const int h = label_->Height();
    switch (labelPosition_) {
        case lpAbove:
            label_->SetBounds(Left(), Top() - h - labelSpacing_, w, h);
            break;
        case lpBelow:
            label_->SetBounds(Left(), Top() + Height() + labelSpacing_, w, h);
            break;
        case lpLeft:
            label_->SetBounds(Left() - w - labelSpacing_, Top() + (Height() - h) / 2, w, h);
            break;
        case lpRight:
            label_->SetBounds(Left() + Width() + labelSpacing_, Top() + (Height() - h) / 2, w, h);
            break;
    }
}

void TLabeledEdit::BoundsChanged() {
    PlaceLabel();
}

// The label is the edit's sibling, not its child, so hiding the edit's widget would leave the
// label on show.
void TLabeledEdit::VisibleChanged() {
    label_->SetVisible(Visible());
}

// Both controls need the same parent because PlaceLabel uses the edit's Left and Top as the
// label's coordinates.
void TLabeledEdit::ParentChanged() {
    label_->SetParent(Parent());
}

void TLabeledEdit::Loaded() {
    TWinControl::Loaded();
    label_->FitWidth();  // placed beside the edit by its width
    PlaceLabel();
}

namespace reader {
namespace {

TControl& LabelOf(TControl& edit) {
    return *static_cast<TLabeledEdit&>(edit).EditLabel();
}

// The caption label's own size, given in full by the description; without it
// the label fits its text.
void SetLabelSize(TLabeledEdit& edit, int width, int height) {
    TBoundLabel& label = *edit.EditLabel();
    // Fitting is turned off first, so that a later caption or font does not replace the described
    // width. Width and height arrive as separate properties, each keeping the other's current
    // value: Width 80 on a label 17 high gives 80 by 17, and Height 15 then gives 80 by 15.
    label.SetAutoSize(false);
    label.SetBounds(label.Left(), label.Top(), width, height);
    edit.PlaceLabel();
}

}  // namespace

void AddLabeledEditClass(std::map<std::string, ClassInfo>& classes) {
    PropertyTable edit;
    AddWinControlProperties(edit);
    edit["Text"] =
        Prop<TLabeledEdit>([](TLabeledEdit& e, const Value& v) { e.SetText(ToString(v)); });
    // A new caption can change the label's width, and with lpLeft its left edge depends on that
    // width.
    edit["EditLabel.Caption"] = Prop<TLabeledEdit>([](TLabeledEdit& e, const Value& v) {
        e.EditLabel()->SetCaption(ToString(v));
        e.PlaceLabel();
    });
    edit["EditLabel.Width"] = Prop<TLabeledEdit>([](TLabeledEdit& e, const Value& v) {
        SetLabelSize(e, ToInt(v), e.EditLabel()->Height());
    });
    edit["EditLabel.Height"] = Prop<TLabeledEdit>(
        [](TLabeledEdit& e, const Value& v) { SetLabelSize(e, e.EditLabel()->Width(), ToInt(v)); });
    edit["EditLabel.Transparent"] = Prop<TLabeledEdit>(
        [](TLabeledEdit& e, const Value& v) { e.EditLabel()->SetTransparent(ToBool(v)); });
    AddFontProperties(edit, "EditLabel.", LabelOf);
    edit["LabelPosition"] = Prop<TLabeledEdit>([](TLabeledEdit& e, const Value& v) {
        e.SetLabelPosition(ToEnum<TLabelPosition>(v, {{"lpAbove", lpAbove},
                                                      {"lpBelow", lpBelow},
                                                      {"lpLeft", lpLeft},
                                                      {"lpRight", lpRight}}));
    });
    edit["LabelSpacing"] =
        Prop<TLabeledEdit>([](TLabeledEdit& e, const Value& v) { e.SetLabelSpacing(ToInt(v)); });
    classes["TLabeledEdit"] = {[](TComponent* owner) { return new TLabeledEdit(owner); }, edit,
                               false};
}

}  // namespace reader
}  // namespace vcl
