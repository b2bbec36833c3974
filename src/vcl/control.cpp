/*
 * Ties each control to its Qt widget and lays out aligned children. Declared bounds count from the
 * parent's client area, so positions are shifted by that area's origin on the way to the widget
 * and back again on reading. A container's AlignWatcher, SetAlign, SetBounds, SetParent and Loaded
 * all lead to AlignControls, which places children directly on their widgets. Fonts and colours
 * gather in the control's own font and palette, and what is unset there follows the parent.
 */
#include <QEvent>
#include <algorithm>

#include "control_impl.h"
#include "vcl/controls.h"
#include "vcl/qt_access.h"

namespace vcl {
namespace {

// Re-lays the aligned children whenever the container changes size.
class AlignWatcher : public QObject {
  public:
    // The widget owns the watcher, which therefore goes when the widget does.
    AlignWatcher(QWidget* widget, TWinControl* control) : QObject(widget), control_(control) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            control_->AlignControls();
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    TWinControl* control_;
};

// Declared bounds count from the parent's client area.
QPoint ClientOrigin(const TWinControl* parent) {
    return parent == nullptr ? QPoint() : ClientArea(*parent).topLeft();
}

}  // namespace

// Margins of 2 left, 16 top, 2 right and 2 bottom turn a widget of 200 by 100 into an area of 196
// by 82 at (2, 16).
QRect ClientArea(const TControl& container) {
    const TControl::Impl& impl = ControlAccess::Of(container);
    return impl.widget->rect().marginsRemoved(impl.clientMargins);
}

void MoveToDeclaredPlace(TControl& control) {
    const TControl::Impl& impl = ControlAccess::Of(control);
    // Starts from the declared place, not the current one, so repeated calls do not add up: (10,
    // 20) declared under an origin of (2, 16) lands at (12, 36).
    impl.widget->move(impl.declared.topLeft() + ClientOrigin(control.Parent()));
}

QWidget* Widget(const TControl* control) {
    return control == nullptr ? nullptr : ControlAccess::Of(const_cast<TControl&>(*control)).widget;
}

void SetOwnFont(TControl& control, const std::function<void(QFont&)>& change) {
    TControl::Impl& impl = ControlAccess::Of(control);
    // The change works on the stored font, so name, size and style set one after another add up.
    change(impl.ownFont);
    impl.widget->setFont(impl.ownFont);
}

void SetOwnColor(TControl& control, QPalette::ColorRole role, const QColor& color) {
    TControl::Impl& impl = ControlAccess::Of(control);
    impl.ownPalette.setColor(role, color);
    impl.widget->setPalette(impl.ownPalette);
    if (role == QPalette::Window) {
        // Without this Qt would not fill a child widget's background with its own colour.
        impl.widget->setAutoFillBackground(true);
    }
}

void SetFontColor(TControl& control, const QColor& color) {
    TControl::Impl& impl = ControlAccess::Of(control);
    // Labels, edit fields and buttons take their text colour from different roles, so all three
    // are set.
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        impl.ownPalette.setColor(role, color);
    }
    impl.widget->setPalette(impl.ownPalette);
}

TControl::TControl(TComponent* Owner, QWidget* widget)
    : TComponent(Owner), impl_(std::make_unique<Impl>()) {
    impl_->widget = widget;
    // Must be read before TWinControl's constructor can set NoFocus, since SetTabStop(true)
    // restores this policy.
    impl_->naturalFocus = widget->focusPolicy();
    // Start from nothing of our own, so everything follows the parent until set.
    impl_->ownFont.setResolveMask(0);
    impl_->ownPalette.setResolveMask(0);
}

TControl::~TControl() {
    if (parent_ != nullptr) {
        auto& siblings = parent_->controls_;
        // Leaves the parent's list, so AlignControls does not meet a destroyed child. parent_ is
        // already null if the parent went first.
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    delete impl_->widget.data();
}

QWidget* TControl::Handle() const {
    return impl_->widget;
}

void TControl::SetInitialSize(int width, int height) {
    impl_->declared = QRect(0, 0, width, height);
    // Unlike SetBounds, this neither calls BoundsChanged nor realigns the parent.
    Handle()->setGeometry(impl_->declared.translated(ClientOrigin(parent_)));
}

void TControl::SetParent(TWinControl* parent) {
    if (parent == parent_) {
        return;
    }
    if (parent_ != nullptr) {
        auto& siblings = parent_->controls_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    parent_ = parent;
    QWidget* widget = Handle();
    if (parent_ != nullptr) {
        parent_->controls_.push_back(this);
        // Reparenting puts the widget on top of its siblings: stacking follows creation.
        widget->setParent(parent_->Handle());
        // Comes after the change of parent, since the origin is now the new parent's.
        MoveToDeclaredPlace(*this);
        // Qt hides a widget when its parent changes, so the wanted visibility is applied again.
        widget->setVisible(visible_);
        if (align_ != alNone) {
            parent_->AlignControls();
        }
    } else {
        widget->hide();
        widget->setParent(nullptr);
    }
    ParentChanged();
}

int TControl::Left() const {
    // The widget's real position: an aligned control reports where the layout put it, not what was
    // declared.
    return Handle()->x() - ClientOrigin(parent_).x();
}
int TControl::Top() const {
    return Handle()->y() - ClientOrigin(parent_).y();
}

int TControl::Width() const {
    const QWidget* w = Handle();
    return w->isWindow() ? w->frameGeometry().width() : w->width();
}

int TControl::Height() const {
    const QWidget* w = Handle();
    return w->isWindow() ? w->frameGeometry().height() : w->height();
}

void TControl::SetBounds(int left, int top, int width, int height) {
    // Negative sizes become 0.
    impl_->declared = QRect(left, top, std::max(width, 0), std::max(height, 0));
    Handle()->setGeometry(impl_->declared.translated(ClientOrigin(parent_)));
    BoundsChanged();
    if (align_ != alNone && parent_ != nullptr) {
        parent_->AlignControls();
    }
}

bool TControl::Visible() const {
    const QWidget* w = Handle();
    // A window is asked for its real state. A child reports what was set, even while its parent is
    // hidden.
    return w->isWindow() ? w->isVisible() : visible_;
}

void TControl::SetVisible(bool visible) {
    visible_ = visible;
    QWidget* w = Handle();
    // A control without a parent would turn into a window of its own.
    if (w->isWindow() || parent_ != nullptr) {
        w->setVisible(visible);
    }
    VisibleChanged();
}

bool TControl::Enabled() const {
    return Handle()->isEnabled();
}
void TControl::SetEnabled(bool enabled) {
    Handle()->setEnabled(enabled);
}

void TControl::SetCaption(const std::string& caption) {
    caption_ = caption;
    CaptionChanged();
}

void TControl::SetHint(const std::string& hint) {
    hint_ = hint;
    UpdateToolTip();
    HintChanged();
}

bool TControl::ShowHint() const {
    if (parentShowHint_ && parent_ != nullptr) {
        // Climbs until a control that does not follow its parent, or has none, gives its own
        // setting.
        return parent_->ShowHint();
    }
    return showHint_;
}

void TControl::SetShowHint(bool show) {
    showHint_ = show;
    parentShowHint_ = false;
    UpdateToolTip();
}

void TControl::SetParentShowHint(bool follow) {
    parentShowHint_ = follow;
    UpdateToolTip();
}

void TControl::UpdateToolTip() {
    const bool show = ShowHint() && !hint_.empty();
    Handle()->setToolTip(show ? QString::fromStdString(hint_) : QString());
}

void TControl::SetAlign(TAlign align) {
    align_ = align;
    if (parent_ != nullptr) {
        parent_->AlignControls();
    }
}

void TControl::Loaded() {
    // The parent's ShowHint may have changed since the tooltip was last worked out.
    UpdateToolTip();
}

TWinControl::TWinControl(TComponent* Owner, QWidget* widget, bool tabStop)
    : TControl(Owner, widget), tabStop_(tabStop) {
    if (!tabStop_) {
        widget->setFocusPolicy(Qt::NoFocus);
    }
    widget->installEventFilter(new AlignWatcher(widget, this));
}

TWinControl::~TWinControl() {
    // Children whose parent goes first are left without one.
    for (TControl* child : controls_) {
        // Keeps a child's later destructor or SetParent from reaching into this destroyed list.
        child->parent_ = nullptr;
    }
    if (QWidget* w = Handle()) {
        for (QObject* child : w->children()) {
            if (auto* watcher = dynamic_cast<AlignWatcher*>(child)) {
                // The widget is deleted later, in ~TControl. A resize arriving by then would make
                // the watcher call a control whose TWinControl part is gone.
                w->removeEventFilter(watcher);
            }
        }
    }
}

int TWinControl::ClientWidth() const {
    return ClientArea(*this).width();
}
int TWinControl::ClientHeight() const {
    return ClientArea(*this).height();
}

void TWinControl::SetTabStop(bool stop) {
    tabStop_ = stop;
    Handle()->setFocusPolicy(stop ? ControlAccess::Of(*this).naturalFocus : Qt::NoFocus);
}

bool TWinControl::Focused() const {
    return Handle()->hasFocus();
}
void TWinControl::SetFocus() {
    Handle()->setFocus(Qt::OtherFocusReason);
}

void TWinControl::AlignControls() {
    // What is left for the passes still to come. In a 200 by 100 area, an alTop child 20 high
    // takes the first 20 rows, an alLeft child 50 wide gets 50 by 80 below it, and alClient gets
    // 150 by 80 at (50, 20).
    QRect free = ClientArea(*this);
    auto place = [](TControl* child, const QRect& r) {
        // Goes straight to the widget, not through SetBounds, which would change the declared
        // bounds and call AlignControls again.
        child->Handle()->setGeometry(r);
        child->BoundsChanged();
    };
    for (const TAlign pass : {alTop, alBottom, alLeft, alRight, alClient}) {
        for (TControl* child : controls_) {
            if (child->align_ != pass || !child->visible_) {
                continue;
            }
            const int w = child->Handle()->width();
            const int h = child->Handle()->height();
            switch (pass) {
                case alTop:
                    place(child, QRect(free.left(), free.top(), free.width(), h));
                    free.setTop(free.top() + h);
                    break;
                case alBottom:
                    // QRect::bottom() is the last row inside, hence the 1: with rows 0 to 99 free,
                    // a child 20 high starts at 80 and leaves 0 to 79.
                    place(child, QRect(free.left(), free.bottom() + 1 - h, free.width(), h));
                    free.setBottom(free.bottom() - h);
                    break;
                case alLeft:
                    place(child, QRect(free.left(), free.top(), w, free.height()));
                    free.setLeft(free.left() + w);
                    break;
                case alRight:
                    place(child, QRect(free.right() + 1 - w, free.top(), w, free.height()));
                    free.setRight(free.right() - w);
                    break;
                default:
                    // Takes nothing from the free area, so several alClient children share the
                    // same rectangle.
                    place(child, free);
                    break;
            }
        }
    }
}

void TWinControl::Loaded() {
    TControl::Loaded();
    AlignControls();
}

}  // namespace vcl
