#include "input_guard.h"

#include <QCoreApplication>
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
    if (allowed_.isNull()) {
        return false;
    }
    if (auto* widget = qobject_cast<QWidget*>(target)) {
        return widget->window() == allowed_;
    }
    if (auto* window = qobject_cast<QWindow*>(target)) {
        return window == allowed_->windowHandle();
    }
    return false;
}

bool InputGuard::eventFilter(QObject* target, QEvent* event) {
    return IsUserInput(event->type()) && !IsAllowed(target);
}

}  // namespace vcl
