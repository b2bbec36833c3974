#pragma once

#include <QFont>
#include <QMargins>
#include <QPalette>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>

#include "vcl/controls.h"

namespace vcl {

struct TControl::Impl {
    QPointer<QWidget> widget;
    // Only what the control sets itself; every other attribute comes from the parent.
    QFont ownFont;
    QPalette ownPalette;
    // The focus policy the widget has when it is a tab stop.
    Qt::FocusPolicy naturalFocus = Qt::NoFocus;
    // The bounds the description gave, before any alignment moved the control.
    QRect declared;
    // The part of a container's widget that is not client area: the caption
    // bar a form draws itself. Children's bounds count from inside it.
    QMargins clientMargins;
};

// The reader and the window code reach the internals of controls through here.
struct ControlAccess {
    static TControl::Impl& Of(TControl& control) { return *control.impl_; }
    static const TControl::Impl& Of(const TControl& control) { return *control.impl_; }
    static void FinishLoading(TControl& control) { control.FinishLoading(); }
    static void Loaded(TControl& control) { control.Loaded(); }
    static const std::vector<TControl*>& Children(const TWinControl& control) {
        return control.controls_;
    }
};

// Where a container lays out its children, in its widget's coordinates.
QRect ClientArea(const TControl& container);
// Puts the control at its declared place in its parent's client area.
void MoveToDeclaredPlace(TControl& control);

// Font attributes and colours set by the description, merged with the parent's.
void SetOwnFont(TControl& control, const std::function<void(QFont&)>& change);
void SetOwnColor(TControl& control, QPalette::ColorRole role, const QColor& color);
void SetFontColor(TControl& control, const QColor& color);

}  // namespace vcl
