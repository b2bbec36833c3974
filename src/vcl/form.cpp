/*
 * Runs a form as a Qt window: it picks flags and size for a border style, places the window when
 * first shown, and settles closing, Enter and Escape. Qt events arrive in FormWindow, which leaves
 * the decision to TForm and acts on the bool it returns; once detached, it decides without the
 * form. Loaded() completes a built form in a fixed order: children, the form itself, size,
 * alignment, tab order, and OnCreate last.
 */
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <algorithm>
#include <limits>

#include "caption_bar.h"
#include "control_impl.h"
#include "form_window.h"
#include "vcl/forms.h"
#include "vcl/qt_access.h"
#include "vcl/stdctrls.h"

namespace vcl {
namespace {

Qt::WindowFlags FlagsFor(TBorderStyle style) {
    const Qt::WindowFlags frame = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                  Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    switch (style) {
        case bsNone:
            return Qt::Window | Qt::FramelessWindowHint;
        case bsDialog:
            return frame;
        case bsToolWindow:
        case bsSizeToolWin:
            return Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint;
        case bsSingle:
        case bsSizeable:
            break;
    }
    return frame | Qt::WindowMinMaxButtonsHint;
}

bool IsFixedSize(TBorderStyle style) {
    return style == bsDialog || style == bsSingle || style == bsToolWindow;
}

// Where Qt would draw a frame with minimise and maximise, a fixed frame
// with a close box only is drawn here instead.
bool DrawsOwnFrame(TBorderStyle style) {
    const bool closeBoxOnly = style == bsDialog || style == bsToolWindow;
    return closeBoxOnly && QtDrawsTheFrame();
}

Qt::WindowFlags OwnFrameFlags(TBorderStyle style) {
    const Qt::WindowFlags type = style == bsToolWindow ? Qt::Tool : Qt::Window;
    return type | Qt::FramelessWindowHint;
}

// The rectangle spanning all monitors.
QRect DesktopRect() {
    // A default QRect is null and united() then returns the other rectangle, so the origin is not
    // drawn in. A monitor left of the primary one gives a negative left edge.
    QRect desktop;
    for (const QScreen* screen : QGuiApplication::screens()) {
        desktop = desktop.united(screen->geometry());
    }
    return desktop;
}

// A size larger than the area gives a point outside it: 600 wide over an area 400 wide at x 50
// gives 50 + (400 - 600) / 2 = -50. PlaceForFirstShowing limits that to the desktop.
QPoint CentredOn(const QRect& area, const QSize& size) {
    return {area.x() + (area.width() - size.width()) / 2,
            area.y() + (area.height() - size.height()) / 2};
}

// Walks the controls in tab order, collecting those that take the focus.
void CollectTabStops(const TWinControl& container, std::vector<QWidget*>& stops) {
    std::vector<TWinControl*> children;
    for (TControl* child : ControlAccess::Children(container)) {
        if (auto* win = dynamic_cast<TWinControl*>(child)) {
            children.push_back(win);
        }
    }
    std::stable_sort(
        children.begin(), children.end(), [](const TWinControl* a, const TWinControl* b) {
            // An unset order (negative) sorts last, and the stable sort keeps equal keys in child
            // order: orders 1, -1, 0 become 0, 1, -1.
            const auto key = [](const TWinControl* c) {
                return c->TabOrder() < 0 ? std::numeric_limits<int>::max() : c->TabOrder();
            };
            return key(a) < key(b);
        });
    for (TWinControl* child : children) {
        QWidget* widget = Widget(child);
        if (child->TabStop() && widget->focusPolicy() != Qt::NoFocus) {
            stops.push_back(widget);
        }
        // Descends even when the child is no stop itself, so controls inside a plain container are
        // reached too.
        CollectTabStops(*child, stops);
    }
}

// Searches depth first and returns the first match. isVisible() also takes ancestors into account,
// so a button in a hidden container, or in a form not yet shown, is passed over.
TButton* FindButton(const TWinControl& container, bool defaultButton) {
    for (TControl* child : ControlAccess::Children(container)) {
        if (auto* button = dynamic_cast<TButton*>(child)) {
            const bool wanted = defaultButton ? button->Default() : button->Cancel();
            if (wanted && Widget(button)->isVisible() && button->Enabled()) {
                return button;
            }
        }
        if (auto* win = dynamic_cast<TWinControl*>(child)) {
            if (TButton* found = FindButton(*win, defaultButton)) {
                return found;
            }
        }
    }
    return nullptr;
}

void LoadTree(TControl& control) {
    ControlAccess::Loaded(control);
    if (auto* win = dynamic_cast<TWinControl*>(&control)) {
        for (TControl* child : ControlAccess::Children(*win)) {
            LoadTree(*child);
        }
    }
}

void AlignTree(TWinControl& container) {
    // Outer containers go first, because aligning can resize a child container, whose own children
    // must then be laid out in the new area.
    container.AlignControls();
    for (TControl* child : ControlAccess::Children(container)) {
        if (auto* win = dynamic_cast<TWinControl*>(child)) {
            AlignTree(*win);
        }
    }
}

}  // namespace

FormWindow::FormWindow(TForm* form)
    : DescribedWidget(QAccessible::Window, Qt::Window), form_(form) {}

void FormWindow::SetOwnCaptionBar(bool own) {
    if (!own) {
        delete captionBar_;
        captionBar_ = nullptr;
        return;
    }
    if (captionBar_ == nullptr) {
        captionBar_ = new CaptionBar(this);
        captionBar_->setGeometry(0, 0, width(), captionBar_->height());
    }
}

int FormWindow::CaptionBarHeight() const {
    return captionBar_ == nullptr ? 0 : captionBar_->height();
}

void FormWindow::resizeEvent(QResizeEvent* event) {
    if (captionBar_ != nullptr) {
        captionBar_->setGeometry(0, 0, width(), captionBar_->height());
    }
    DescribedWidget::resizeEvent(event);
}

void FormWindow::closeEvent(QCloseEvent* event) {
    if (form_ != nullptr && !form_->OnCloseRequest()) {
        event->ignore();
        return;
    }
    event->accept();
}

// Qt offers a key to the focused widget first, and it comes here only when ignored on the way up.
// A control that uses Enter itself thus keeps it from the default button.
void FormWindow::keyPressEvent(QKeyEvent* event) {
    if (form_ != nullptr) {
        const int key = event->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && form_->ActivateButton(true)) {
            return;
        }
        if (key == Qt::Key_Escape && form_->ActivateButton(false)) {
            return;
        }
    }
    // Without a default or cancel button, Enter and Escape do nothing.
    event->ignore();
}

TForm::TForm(TComponent* Owner) : TWinControl(Owner, new FormWindow(this), false) {
    SetBorderStyle(bsSizeable);
}

TForm::~TForm() {
    if (auto* window = dynamic_cast<FormWindow*>(Handle())) {
        // The base classes still have to take the window down after this body; without detaching,
        // an event in between would call into a form already partly destroyed.
        window->Detach();
    }
}

void TForm::Show() {
    QWidget* window = Handle();
    const bool first = !placed_;
    placed_ = true;
    if (first) {
        // Placed before show() so that the window does not first appear elsewhere. Later calls
        // skip both placements and leave the window where it was moved.
        PlaceForFirstShowing();
    }
    window->show();
    if (first) {
        PlaceForFirstShowing();  // again, now that the window frame is known
    }
    window->raise();
    window->activateWindow();
}

void TForm::Hide() {
    Handle()->hide();
}

void TForm::Close() {
    // Qt takes a close asked for while it closes the window already as done,
    // and drops the window system's side of the window. A form still asking
    // CloseQuery (a question to the person, say) lets that answer decide.
    if (inCloseQuery_) {
        return;
    }
    Handle()->close();
}

bool TForm::OnCloseRequest() {
    inCloseQuery_ = true;
    const bool mayClose = CloseQuery();
    inCloseQuery_ = false;
    if (!mayClose) {
        return false;
    }
    // Reached only after CloseQuery agreed, so a refused close of the main form leaves the
    // application running.
    if (Application != nullptr && Application->MainForm() == this) {
        Application->Terminate();
    }
    return true;
}

bool TForm::ActivateButton(bool defaultButton) {
    TButton* button = FindButton(*this, defaultButton);
    if (button == nullptr) {
        return false;
    }
    button->Click();
    return true;
}

void TForm::SetClientSize(int width, int height) {
    QWidget* window = Handle();
    // The margins make room for the form's own caption bar: a 300 by 200 client area under a 24
    // high bar needs a 300 by 224 window.
    const QSize outer = QSize(width, height).grownBy(ControlAccess::Of(*this).clientMargins);
    if (IsFixedSize(borderStyle_)) {
        window->setFixedSize(outer);
    } else {
        // setFixedSize sets both limits, so those left by an earlier fixed style must be lifted
        // before resize(), which is held to them.
        window->setMinimumSize(0, 0);
        window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        window->resize(outer);
    }
}

void TForm::SetBorderStyle(TBorderStyle style) {
    // Measured before the margins change, so the client area keeps its size and the window grows
    // or shrinks around it.
    const QSize client = ClientArea(*this).size();
    borderStyle_ = style;
    auto* window = static_cast<FormWindow*>(Handle());
    const bool ownFrame = DrawsOwnFrame(style);
    window->setWindowFlags(ownFrame ? OwnFrameFlags(style) : FlagsFor(style));
    window->SetOwnCaptionBar(ownFrame);
    // Read after SetOwnCaptionBar, since the height is 0 without a bar. The children are moved
    // below because their client area may now begin higher or lower.
    ControlAccess::Of(*this).clientMargins = QMargins(0, window->CaptionBarHeight(), 0, 0);
    SetClientSize(client.width(), client.height());
    for (TControl* child : ControlAccess::Children(*this)) {
        MoveToDeclaredPlace(*child);
    }
    AlignControls();
}

void TForm::SetDesignedPosition(int left, int top) {
    designedLeft_ = left;
    designedTop_ = top;
}

void TForm::CaptionChanged() {
    Handle()->setWindowTitle(QString::fromStdString(Caption()));
}

void TForm::PlaceForFirstShowing() {
    QWidget* window = Handle();
    const QRect desktop = DesktopRect();
    const QSize outer = window->frameGeometry().size();
    QPoint topLeft;
    switch (position_) {
        case poDesktopCenter:
            topLeft = CentredOn(desktop, outer);
            break;
        case poScreenCenter:
            topLeft = CentredOn(QGuiApplication::primaryScreen()->geometry(), outer);
            break;
        case poMainFormCenter:
        case poOwnerFormCenter: {
            const TForm* main = Application != nullptr ? Application->MainForm() : nullptr;
            // Both positions centre on the main form; without one, or when this is the main form,
            // the whole desktop serves.
            const QRect around =
                (main != nullptr && main != this) ? Widget(main)->frameGeometry() : desktop;
            topLeft = CentredOn(around, outer);
            break;
        }
        case poDesigned:
            topLeft = QPoint(designedLeft_, designedTop_);
            break;
        default:
            return;  // the window system chooses
    }
    // Never left of or above the desktop, so the title bar stays reachable.
    topLeft.setX(std::max(topLeft.x(), desktop.left()));
    topLeft.setY(std::max(topLeft.y(), desktop.top()));
    window->move(topLeft);
}

void TForm::FitClientToControls() {
    int right = 0;
    int bottom = 0;
    for (TControl* child : ControlAccess::Children(*this)) {
        const QRect& r = ControlAccess::Of(*child).declared;
        // QRect::right() is left + width - 1, hence the + 1: a child at 10 that is 75 wide ends at
        // 85. Without children the client size becomes 0 by 0.
        right = std::max(right, r.right() + 1);
        bottom = std::max(bottom, r.bottom() + 1);
    }
    SetClientSize(right, bottom);
}

void TForm::ChainTabOrder() {
    std::vector<QWidget*> stops;
    CollectTabStops(*this, stops);
    for (std::size_t i = 1; i < stops.size(); ++i) {
        QWidget::setTabOrder(stops[i - 1], stops[i]);
    }
    if (!stops.empty()) {
        // Focus set before the window shows is kept by Qt and takes effect once the window is
        // active.
        stops.front()->setFocus(Qt::TabFocusReason);
    }
}

void TForm::Loaded() {
    for (TControl* child : ControlAccess::Children(*this)) {
        LoadTree(*child);
    }
    TWinControl::Loaded();
    if (autoSize_) {
        // Fitted from the declared places, and before AlignTree, which lays children out over the
        // client area set here.
        FitClientToControls();
    }
    AlignTree(*this);
    ChainTabOrder();
    if (OnCreate) {
        OnCreate(this);
    }
}

}  // namespace vcl
