#pragma once

// For tests only: the Qt widgets behind controls and forms.
class QWidget;

namespace vcl {

class TControl;

// The widget of a control (for a TLabeledEdit, the edit box; for a form, its window).
QWidget* Widget(const TControl* control);

}  // namespace vcl
