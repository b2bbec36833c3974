#pragma once

#include <QFont>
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
};

// The reader and the window code reach the internals of controls through here.
struct ControlAccess {
    static TControl::Impl& Of(TControl& control) { return *control.impl_; }
    static void FinishLoading(TControl& control) { control.FinishLoading(); }
    static void Loaded(TControl& control) { control.Loaded(); }
    static const std::vector<TControl*>& Children(const TWinControl& control) {
        return control.controls_;
    }
};

// Font attributes and colours set by the description, merged with the parent's.
void SetOwnFont(TControl& control, const std::function<void(QFont&)>& change);
void SetOwnColor(TControl& control, QPalette::ColorRole role, const QColor& color);
void SetFontColor(TControl& control, const QColor& color);

}  // namespace vcl
