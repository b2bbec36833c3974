#pragma once

#include <functional>
#include <map>
#include <string>

#include "property_values.h"
#include "vcl/controls.h"

// The classes a window description may name and the properties each accepts.
namespace vcl::reader {

// The form's handlers by name, for event properties.
class HandlerTable {
  public:
    explicit HandlerTable(std::map<std::string, TNotifyEvent> handlers)
        : handlers_(std::move(handlers)) {}
    // Throws ValueError for a name the form did not register.
    const TNotifyEvent& Find(const Value& value) const;

  private:
    std::map<std::string, TNotifyEvent> handlers_;
};

using Setter = std::function<void(TControl&, const Value&, const HandlerTable&)>;
using PropertyTable = std::map<std::string, Setter, std::less<>>;

struct ClassInfo {
    std::function<TControl*(TComponent* owner)> create;
    PropertyTable properties;
    bool holdsControls = false;
};

// nullptr for a class no description may use.
const ClassInfo* FindClass(const std::string& name);
const PropertyTable& FormProperties();

// A setter for properties of class C taking only the value.
template <class C, class F>
Setter Prop(F apply) {
    return [apply](TControl& control, const Value& value, const HandlerTable&) {
        apply(static_cast<C&>(control), value);
    };
}

// A setter binding an event member such as OnClick to a named handler.
template <class C>
Setter Event(TNotifyEvent C::*member) {
    return [member](TControl& control, const Value& value, const HandlerTable& handlers) {
        static_cast<C&>(control).*member = handlers.Find(value);
    };
}

// Properties every control has (bounds, visibility, hints, alignment, font, colour).
void AddControlProperties(PropertyTable& table);
// And those of controls that can take the focus (TabOrder, TabStop).
void AddWinControlProperties(PropertyTable& table);
// Font.Name, Font.Height, ... under `prefix`, applied to the control `target` picks.
void AddFontProperties(PropertyTable& table, const std::string& prefix,
                       std::function<TControl&(TControl&)> target);

// Each control's own file adds its classes.
void AddButtonClasses(std::map<std::string, ClassInfo>& classes);
void AddImageClass(std::map<std::string, ClassInfo>& classes);
void AddLabelClass(std::map<std::string, ClassInfo>& classes);
void AddLabeledEditClass(std::map<std::string, ClassInfo>& classes);
void AddPanelClass(std::map<std::string, ClassInfo>& classes);
void AddGroupBoxClass(std::map<std::string, ClassInfo>& classes);

}  // namespace vcl::reader
