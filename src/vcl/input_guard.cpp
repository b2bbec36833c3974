#include "input_guard.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include "caption_bar.h"

namespace vcl {
namespace {

bool IsUserInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
            return true;
        default:
            return false;
    }
}

bool InCaptionBar(QWidget* widget) {
    for (; widget != nullptr && !widget->isWindow(); widget = widget->parentWidget()) {
        if (dynamic_cast<CaptionBar*>(widget) != nullptr) {
            return true;
        }
    }
    return false;
}

// A click on the title bar a window draws itself (on Wayland) is a click on
// the window's frame, as a click on the window manager's would be: its close
// box asks whether to stop and quit, as the X11 one does, and dragging it
// moves the window. The mouse reaches the window before the widget under it.
bool OnWindowFrame(QObject* target, QEvent* event) {
    if (auto* widget = qobject_cast<QWidget*>(target)) {
        return InCaptionBar(widget);
    }
    auto* handle = qobject_cast<QWindow*>(target);
    const auto* mouse = dynamic_cast<const QMouseEvent*>(event);
    if (handle == nullptr || mouse == nullptr) {
        return false;
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->windowHandle() == handle) {
            return InCaptionBar(window->childAt(mouse->position().toPoint()));
        }
    }
    return false;
}

}  // namespace

InputGuard::InputGuard() {
    QCoreApplication::instance()->installEventFilter(this);
}

InputGuard::~InputGuard() {
    QCoreApplication::instance()->removeEventFilter(this);
}

bool InputGuard::IsAllowed(QObject* target) const {
    // A question asked meanwhile (may the program quit?) must be answerable.
    for (QWidget* window : {allowed_.data(), QApplication::activeModalWidget()}) {
        if (window == nullptr) {
            continue;
        }
        if (auto* widget = qobject_cast<QWidget*>(target);
            widget != nullptr && widget->window() == window) {
            return true;
        }
        if (auto* handle = qobject_cast<QWindow*>(target);
            handle != nullptr && handle == window->windowHandle()) {
            return true;
        }
    }
    return false;
}

bool InputGuard::eventFilter(QObject* target, QEvent* event) {
    return IsUserInput(event->type()) && !IsAllowed(target) && !OnWindowFrame(target, event);
}

}  // namespace vcl
