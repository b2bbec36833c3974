#include "input_guard.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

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
    return IsUserInput(event->type()) && !IsAllowed(target);
}

}  // namespace vcl
