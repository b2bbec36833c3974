#pragma once

#include <QColor>
#include <QFont>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>

#include "description.h"

// Turns description values into what controls need. A value of the wrong
// kind or outside its set throws ValueError, which the reader reports with
// the file and line of the property.
namespace vcl::reader {

using description::Value;

class ValueError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

bool ToBool(const Value& value);
int ToInt(const Value& value);
std::string ToString(const Value& value);
// Named colours (clSilver, clBtnFace, ...), $00BBGGRR, and system colour codes.
QColor ToColor(const Value& value);
// [fsBold, fsItalic, fsUnderline, fsStrikeOut] applied to a font, all four set.
void ApplyFontStyle(const Value& value, QFont& font);

template <class E>
E ToEnum(const Value& value, std::initializer_list<std::pair<const char*, E>> names) {
    if (value.kind == Value::Kind::Identifier) {
        for (const auto& [name, member] : names) {
            if (value.text == name) {
                return member;
            }
        }
    }
    std::string allowed;
    for (const auto& entry : names) {
        allowed += allowed.empty() ? "" : ", ";
        allowed += entry.first;
    }
    throw ValueError("expected one of " + allowed);
}

}  // namespace vcl::reader
