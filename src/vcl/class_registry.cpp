/*
 * Builds the tables that turn a property name from a window description into a call on a control.
 * Each entry is a Setter that converts the value and passes it to the control. The tables are
 * layered: the window-control set starts from the general one, which ends with the font
 * properties, and a later assignment to the same key replaces the earlier one. FindClass and
 * FormProperties build their tables on first use and then hand out the same objects.
 */
#include "class_registry.h"

#include "control_impl.h"
#include "font_families.h"
#include "vcl/forms.h"

namespace vcl::reader {
namespace {

// The target for font properties that act on the very control they are set on.
TControl& Self(TControl& control) {
    return control;
}

// A form's table does not start from AddControlProperties, so Visible, Enabled, Hint,
// ParentShowHint and Align get no entry here.
void AddFormOnlyProperties(PropertyTable& table) {
    table["Caption"] = Prop<TForm>([](TForm& f, const Value& v) { f.SetCaption(ToString(v)); });
    // Each size setter passes the current value of the other dimension along, so width and height
    // can come in either order: at 320 by 240, a ClientWidth of 400 asks for 400 by 240.
    table["ClientWidth"] =
        Prop<TForm>([](TForm& f, const Value& v) { f.SetClientSize(ToInt(v), f.ClientHeight()); });
    table["ClientHeight"] =
        Prop<TForm>([](TForm& f, const Value& v) { f.SetClientSize(f.ClientWidth(), ToInt(v)); });
    // The outer size; ClientWidth/ClientHeight say the same more exactly.
    table["Width"] =
        Prop<TForm>([](TForm& f, const Value& v) { f.SetClientSize(ToInt(v), f.ClientHeight()); });
    table["Height"] =
        Prop<TForm>([](TForm& f, const Value& v) { f.SetClientSize(f.ClientWidth(), ToInt(v)); });
    // Left and Top likewise change one half of the designed position and pass the other half back
    // as it was.
    table["Left"] = Prop<TForm>(
        [](TForm& f, const Value& v) { f.SetDesignedPosition(ToInt(v), f.DesignedTop()); });
    table["Top"] = Prop<TForm>(
        [](TForm& f, const Value& v) { f.SetDesignedPosition(f.DesignedLeft(), ToInt(v)); });
    table["AutoSize"] = Prop<TForm>([](TForm& f, const Value& v) { f.SetAutoSize(ToBool(v)); });
    table["BorderStyle"] = Prop<TForm>([](TForm& f, const Value& v) {
        f.SetBorderStyle(ToEnum<TBorderStyle>(v, {{"bsNone", bsNone},
                                                  {"bsSingle", bsSingle},
                                                  {"bsSizeable", bsSizeable},
                                                  {"bsDialog", bsDialog},
                                                  {"bsToolWindow", bsToolWindow},
                                                  {"bsSizeToolWin", bsSizeToolWin}}));
    });
    table["Position"] = Prop<TForm>([](TForm& f, const Value& v) {
        f.SetPosition(ToEnum<TPosition>(v, {{"poDesigned", poDesigned},
                                            {"poDefault", poDefault},
                                            {"poDefaultPosOnly", poDefaultPosOnly},
                                            {"poDefaultSizeOnly", poDefaultSizeOnly},
                                            {"poScreenCenter", poScreenCenter},
                                            {"poDesktopCenter", poDesktopCenter},
                                            {"poMainFormCenter", poMainFormCenter},
                                            {"poOwnerFormCenter", poOwnerFormCenter}}));
    });
    table["Color"] = Prop<TControl>(
        [](TControl& c, const Value& v) { SetOwnColor(c, QPalette::Window, ToColor(v)); });
    table["ShowHint"] =
        Prop<TControl>([](TControl& c, const Value& v) { c.SetShowHint(ToBool(v)); });
    table["OnCreate"] = Event<TForm>(&TForm::OnCreate);
    AddFontProperties(table, "", Self);
}

PropertyTable MakeFormProperties() {
    PropertyTable table;
    AddFormOnlyProperties(table);
    return table;
}

// Classes are keyed by name, so a second entry under the same name would replace the first.
std::map<std::string, ClassInfo> MakeClasses() {
    std::map<std::string, ClassInfo> classes;
    AddButtonClasses(classes);
    AddImageClass(classes);
    AddLabelClass(classes);
    AddLabeledEditClass(classes);
    AddPanelClass(classes);
    AddGroupBoxClass(classes);
    return classes;
}

}  // namespace

// The kind is tested before the name, so a value that is not an identifier is refused even if its
// text matches a handler. The result refers into this table, and Event assigns it to the control's
// member.
const TNotifyEvent& HandlerTable::Find(const Value& value) const {
    if (value.kind != Value::Kind::Identifier) {
        throw ValueError("expected the name of a handler");
    }
    const auto found = handlers_.find(value.text);
    if (found == handlers_.end()) {
        throw ValueError("unknown handler '" + value.text + "'");
    }
    return found->second;
}

// The map is built once and not changed afterwards, so the returned pointer stays good until the
// program ends. Names are compared exactly, including case.
const ClassInfo* FindClass(const std::string& name) {
    static const std::map<std::string, ClassInfo> classes = MakeClasses();
    const auto found = classes.find(name);
    return found == classes.end() ? nullptr : &found->second;
}

const PropertyTable& FormProperties() {
    static const PropertyTable table = MakeFormProperties();
    return table;
}

void AddControlProperties(PropertyTable& table) {
    // The four bounds setters change one number and read the other three back from the control: at
    // (10, 20) with size 75 by 25, a Left of 30 calls SetBounds(30, 20, 75, 25).
    table["Left"] = Prop<TControl>(
        [](TControl& c, const Value& v) { c.SetBounds(ToInt(v), c.Top(), c.Width(), c.Height()); });
    table["Top"] = Prop<TControl>([](TControl& c, const Value& v) {
        c.SetBounds(c.Left(), ToInt(v), c.Width(), c.Height());
    });
    table["Width"] = Prop<TControl>(
        [](TControl& c, const Value& v) { c.SetBounds(c.Left(), c.Top(), ToInt(v), c.Height()); });
    table["Height"] = Prop<TControl>(
        [](TControl& c, const Value& v) { c.SetBounds(c.Left(), c.Top(), c.Width(), ToInt(v)); });
    table["Visible"] = Prop<TControl>([](TControl& c, const Value& v) { c.SetVisible(ToBool(v)); });
    table["Enabled"] = Prop<TControl>([](TControl& c, const Value& v) { c.SetEnabled(ToBool(v)); });
    table["Hint"] = Prop<TControl>([](TControl& c, const Value& v) { c.SetHint(ToString(v)); });
    // SetShowHint also stops the control following its parent, so of ShowHint and ParentShowHint
    // the one applied later decides.
    table["ShowHint"] =
        Prop<TControl>([](TControl& c, const Value& v) { c.SetShowHint(ToBool(v)); });
    table["ParentShowHint"] =
        Prop<TControl>([](TControl& c, const Value& v) { c.SetParentShowHint(ToBool(v)); });
    table["Align"] = Prop<TControl>([](TControl& c, const Value& v) {
        c.SetAlign(ToEnum<TAlign>(v, {{"alNone", alNone},
                                      {"alTop", alTop},
                                      {"alBottom", alBottom},
                                      {"alLeft", alLeft},
                                      {"alRight", alRight},
                                      {"alClient", alClient}}));
    });
    table["Color"] = Prop<TControl>(
        [](TControl& c, const Value& v) { SetOwnColor(c, QPalette::Window, ToColor(v)); });
    // A control with a font of its own lists it in full; one without takes its
    // parent's, which Qt does for every attribute the control leaves unset.
    table["ParentFont"] = Prop<TControl>([](TControl&, const Value& v) { ToBool(v); });
    // Nothing is stored, since Qt takes each palette role the control leaves unset from its
    // parent. The value is converted and the result dropped.
    table["ParentColor"] = Prop<TControl>([](TControl&, const Value& v) { ToBool(v); });
    AddFontProperties(table, "", Self);
}

// These setters cast to TWinControl without a check, so the table may serve only classes derived
// from it.
void AddWinControlProperties(PropertyTable& table) {
    AddControlProperties(table);
    table["TabOrder"] =
        Prop<TWinControl>([](TWinControl& c, const Value& v) { c.SetTabOrder(ToInt(v)); });
    table["TabStop"] =
        Prop<TWinControl>([](TWinControl& c, const Value& v) { c.SetTabStop(ToBool(v)); });
}

void AddFontProperties(PropertyTable& table, const std::string& prefix,
                       std::function<TControl&(TControl&)> target) {
    // Wraps a change to a QFont as a Setter. Target and change are captured by value because the
    // Setter outlives this call. SetOwnFont runs the inner lambda before it returns, so that one
    // can capture by reference.
    auto font = [target](std::function<void(QFont&, const Value&)> change) -> Setter {
        return [target, change](TControl& control, const Value& value, const HandlerTable&) {
            SetOwnFont(target(control), [&](QFont& f) { change(f, value); });
        };
    };
    table[prefix + "Font.Name"] = font([](QFont& f, const Value& v) {
        f.setFamilies({DrawnFamily(QString::fromStdString(ToString(v)))});
    });
    // Negative: the character height in pixels; positive: the cell height, taken alike.
    table[prefix + "Font.Height"] = font([](QFont& f, const Value& v) {
        // Heights of -11 and 11 both become 11 pixels. Zero is refused before the font is touched,
        // because setPixelSize needs a size above zero.
        const int height = ToInt(v);
        if (height == 0) {
            throw ValueError("a font height of 0 means nothing");
        }
        f.setPixelSize(height < 0 ? -height : height);
    });
    table[prefix + "Font.Size"] = font([](QFont& f, const Value& v) {
        const int points = ToInt(v);
        if (points <= 0) {
            throw ValueError("expected a positive point size");
        }
        // A QFont holds either a point size or a pixel size, so of Font.Size and Font.Height the
        // one applied last wins.
        f.setPointSize(points);
    });
    table[prefix + "Font.Style"] = font([](QFont& f, const Value& v) { ApplyFontStyle(v, f); });
    // Texts are Unicode throughout, so the character set has nothing left to choose.
    table[prefix + "Font.Charset"] = font([](QFont&, const Value& v) {
        ToEnum<int>(v, {{"DEFAULT_CHARSET", 1}, {"ANSI_CHARSET", 0}, {"SYMBOL_CHARSET", 2}});
    });
    // The text colour lives in the palette and not in the QFont, so this setter does not go
    // through the font helper.
    table[prefix + "Font.Color"] = [target](TControl& control, const Value& value,
                                            const HandlerTable&) {
        SetFontColor(target(control), ToColor(value));
    };
}

}  // namespace vcl::reader
