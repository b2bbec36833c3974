/*
 * Turns a window description into the controls of a form. The text is parsed into a tree of
 * objects; Builder walks it, finding each class and property setter in the registry tables, and
 * creates and fills in a parent before its children. Then deferred work is finished, the caller's
 * fields are bound by name, and Loaded() runs last. Failures found here come out as FormError with
 * the file and a line, 0 where no line applies.
 */
#include <QFile>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "class_registry.h"
#include "control_impl.h"
#include "description.h"
#include "vcl/forms.h"

namespace vcl {
namespace {

using description::Object;
using description::Property;
using reader::HandlerTable;
using reader::PropertyTable;

std::string ReadDescription(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        throw FormError(path, 0,
                        "cannot read the window description: " + file.errorString().toStdString());
    }
    return file.readAll().toStdString();
}

// Builds controls from the description, remembering where each was declared.
class Builder {
  public:
    Builder(TForm& form, std::string file, HandlerTable handlers)
        : form_(form), file_(std::move(file)), handlers_(std::move(handlers)) {}

    void Build(const Object& root) {
        form_.SetName(root.name);
        Apply(form_, "the form", reader::FormProperties(), root.properties);
        for (const Object& child : root.children) {
            Create(child, form_);
        }
    }

    // Work the properties left to other threads ends here, once every
    // control has started its own; what it finds wrong is told at the line
    // of its control.
    void FinishLoading() const {
        // created_ keeps creation order, so of several failures the control declared first is the
        // one told.
        for (const auto& [control, line] : created_) {
            try {
                ControlAccess::FinishLoading(*control);
            } catch (const std::runtime_error& error) {
                Fail(line, error.what());
            }
        }
    }

    int LineOf(const std::string& name) const {
        const auto found = lines_.find(name);
        return found == lines_.end() ? 0 : found->second;
    }

  private:
    // Does not return, so code after a failed check may rely on it, as Create does when it uses
    // info.
    [[noreturn]] void Fail(int line, const std::string& message) const {
        throw FormError(file_, line, message);
    }

    void Create(const Object& object, TWinControl& parent) {
        const reader::ClassInfo* info = reader::FindClass(object.className);
        if (info == nullptr) {
            Fail(object.line, "unknown class '" + object.className + "'");
        }
        // The name is claimed before the control is created, so a duplicate creates nothing. Names
        // must be unique among all the form's controls, not just within one parent.
        if (!lines_.emplace(object.name, object.line).second) {
            Fail(object.line, "a second component named '" + object.name + "'");
        }
        // The form owns the control however deeply it is nested, while its parent is the
        // container. Controls made before a failure therefore stay with the form.
        TControl* control = info->create(&form_);
        created_.push_back({control, object.line});
        control->SetName(object.name);
        control->SetParent(&parent);
        Apply(*control, object.className, info->properties, object.properties);
        // This check guards the static_cast below, which verifies nothing: holdsControls may be
        // true only for classes derived from TWinControl.
        if (!object.children.empty() && !info->holdsControls) {
            Fail(object.children.front().line, object.className + " cannot hold controls");
        }
        for (const Object& child : object.children) {
            Create(child, static_cast<TWinControl&>(*control));
        }
    }

    void Apply(TControl& target, const std::string& className, const PropertyTable& table,
               const std::vector<Property>& properties) {
        for (const Property& property : properties) {
            const auto setter = table.find(property.name);
            if (setter == table.end()) {
                Fail(property.line, "unknown property '" + property.name + "' of " + className);
            }
            // The table lookup stays outside the try, so the error for an unknown property is not
            // caught and wrapped a second time.
            try {
                setter->second(target, property.value, handlers_);
            } catch (const reader::ValueError& error) {
                Fail(property.line, "bad value for " + property.name + ": " + error.what());
            } catch (const std::runtime_error& error) {
                Fail(property.line, property.name + ": " + error.what());
            }
        }
    }

    TForm& form_;
    std::string file_;
    HandlerTable handlers_;
    std::map<std::string, int> lines_;
    std::vector<std::pair<TControl*, int>> created_;  // with the line of each
};

HandlerTable MakeHandlerTable(const std::string& file,
                              std::initializer_list<HandlerBinding> handlers) {
    std::map<std::string, TNotifyEvent> table;
    for (const HandlerBinding& binding : handlers) {
        // emplace leaves an existing entry alone and reports false, so a repeated name is told
        // instead of being dropped silently. An empty handler fails here, not when its event
        // fires.
        if (!binding.handler || !table.emplace(binding.name, binding.handler).second) {
            throw FormError(file, 0, "handler '" + binding.name + "' is registered twice or empty");
        }
    }
    return HandlerTable(std::move(table));
}

}  // namespace

void TForm::LoadFromDescription(const std::string& resourcePath,
                                std::initializer_list<FieldBinding> fields,
                                std::initializer_list<HandlerBinding> handlers) {
    const std::string text = ReadDescription(resourcePath);
    const Object root = description::Parse(text, resourcePath);
    Builder builder(*this, resourcePath, MakeHandlerTable(resourcePath, handlers));
    // Stays set through FinishLoading and is cleared on both ways out; the rethrow keeps the
    // original error.
    loading_ = true;
    try {
        builder.Build(root);
        builder.FinishLoading();
    } catch (...) {
        loading_ = false;
        throw;
    }
    loading_ = false;

    for (const FieldBinding& field : fields) {
        TComponent* component = FindComponent(field.name);
        if (component == nullptr) {
            throw FormError(
                resourcePath, root.line,
                "no control named '" + field.name + "' for the field of class " + field.className);
        }
        // A false result means the component is not of the field's class; the line told is then
        // that of the control.
        if (!field.bind(component)) {
            throw FormError(resourcePath, builder.LineOf(field.name),
                            "'" + field.name + "' is a " + component->ClassName() +
                                ", but its field expects a " + field.className);
        }
    }
    // Runs after the binding because it calls OnCreate, whose handler may use the fields.
    Loaded();
}

}  // namespace vcl
