/*
 * Turns parsed description values into the plain types, colours and font settings that controls
 * take. Each converter checks the value's kind before it uses the content, and throws ValueError
 * where nothing fits. Colours arrive by two routes, a name looked up in the two tables or a number
 * taken apart by its top byte, and both routes end at the palette for system colours. Nothing is
 * kept between calls.
 */
#include "property_values.h"

#include <QGuiApplication>
#include <QPalette>
#include <array>
#include <cstdint>
#include <string_view>

namespace vcl::reader {
namespace {

struct NamedColor {
    std::string_view name;
    int red, green, blue;
};

constexpr std::array kFixedColors{
    NamedColor{"clBlack", 0, 0, 0},
    NamedColor{"clMaroon", 128, 0, 0},
    NamedColor{"clGreen", 0, 128, 0},
    NamedColor{"clOlive", 128, 128, 0},
    NamedColor{"clNavy", 0, 0, 128},
    NamedColor{"clPurple", 128, 0, 128},
    NamedColor{"clTeal", 0, 128, 128},
    NamedColor{"clGray", 128, 128, 128},
    NamedColor{"clSilver", 192, 192, 192},
    NamedColor{"clRed", 255, 0, 0},
    NamedColor{"clLime", 0, 255, 0},
    NamedColor{"clYellow", 255, 255, 0},
    NamedColor{"clBlue", 0, 0, 255},
    NamedColor{"clFuchsia", 255, 0, 255},
    NamedColor{"clAqua", 0, 255, 255},
    NamedColor{"clWhite", 255, 255, 255},
    NamedColor{"clMoneyGreen", 192, 220, 192},
    NamedColor{"clSkyBlue", 166, 202, 240},
    NamedColor{"clCream", 255, 251, 240},
    NamedColor{"clMedGray", 160, 160, 164},
};

// The platform's colours stand in for the classic system colours; the number
// is the classic system colour index.
struct SystemColor {
    std::string_view name;
    // Matched against the low 24 bits of a number whose top byte is FF: 15 answers to $FF00000F.
    int index;
    // Active but for clGrayText, whose grey is the text colour the palette keeps for disabled
    // widgets.
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

constexpr std::array kSystemColors{
    SystemColor{"clWindow", 5, QPalette::Active, QPalette::Base},
    SystemColor{"clWindowText", 8, QPalette::Active, QPalette::WindowText},
    SystemColor{"clHighlight", 13, QPalette::Active, QPalette::Highlight},
    SystemColor{"clHighlightText", 14, QPalette::Active, QPalette::HighlightedText},
    SystemColor{"clBtnFace", 15, QPalette::Active, QPalette::Button},
    SystemColor{"clBtnShadow", 16, QPalette::Active, QPalette::Dark},
    SystemColor{"clGrayText", 17, QPalette::Disabled, QPalette::Text},
    SystemColor{"clBtnText", 18, QPalette::Active, QPalette::ButtonText},
    SystemColor{"clBtnHighlight", 20, QPalette::Active, QPalette::Light},
    SystemColor{"clInfoText", 23, QPalette::Active, QPalette::ToolTipText},
    SystemColor{"clInfoBk", 24, QPalette::Active, QPalette::ToolTipBase},
};

// Reads the application's palette at the time of the call; a colour already returned does not
// follow a later palette change.
QColor FromSystem(const SystemColor& color) {
    return QGuiApplication::palette().color(color.group, color.role);
}

QColor FromNumber(std::int64_t number) {
    // Unsigned, so that the shifts below see plain bits: -16777201 becomes $FF00000F, the same
    // code as its hexadecimal form.
    const auto code = static_cast<std::uint32_t>(number);
    // Red sits in the lowest byte: $00F0CAA6 gives red 166, green 202 and blue 240, which is
    // clSkyBlue.
    if ((code >> 24) == 0) {
        // $00BBGGRR
        return QColor(static_cast<int>(code & 0xFF), static_cast<int>((code >> 8) & 0xFF),
                      static_cast<int>((code >> 16) & 0xFF));
    }
    // An index missing from the table leaves the loop without a result and ends at the throw
    // below.
    if ((code >> 24) == 0xFF) {
        for (const SystemColor& color : kSystemColors) {
            if (static_cast<std::uint32_t>(color.index) == (code & 0xFFFFFF)) {
                return FromSystem(color);
            }
        }
    }
    // Reports the number as it was given, in signed decimal, not the 32-bit code made from it.
    throw ValueError("unknown colour code " + std::to_string(number));
}

}  // namespace

bool ToBool(const Value& value) {
    // The kind matters as well as the text: a quoted 'True' is a String and is refused. Case
    // counts too, so "true" fails.
    if (value.kind == Value::Kind::Identifier) {
        if (value.text == "True") {
            return true;
        }
        if (value.text == "False") {
            return false;
        }
    }
    throw ValueError("expected True or False");
}

int ToInt(const Value& value) {
    if (value.kind != Value::Kind::Integer) {
        throw ValueError("expected a whole number");
    }
    return static_cast<int>(value.integer);
}

std::string ToString(const Value& value) {
    // Identifiers also carry text, so without this check an unquoted word would pass for a string.
    if (value.kind != Value::Kind::String) {
        throw ValueError("expected a 'quoted string'");
    }
    return value.text;
}

QColor ToColor(const Value& value) {
    if (value.kind == Value::Kind::Integer) {
        return FromNumber(value.integer);
    }
    if (value.kind == Value::Kind::Identifier) {
        for (const NamedColor& color : kFixedColors) {
            if (value.text == color.name) {
                return QColor(color.red, color.green, color.blue);
            }
        }
        // Searched after the fixed colours, so a name put in both tables would resolve to the
        // fixed one.
        for (const SystemColor& color : kSystemColors) {
            if (value.text == color.name) {
                return FromSystem(color);
            }
        }
    }
    throw ValueError("expected a colour (clSilver, clBtnFace, $00BBGGRR, ...)");
}

void ApplyFontStyle(const Value& value, QFont& font) {
    if (value.kind != Value::Kind::Set) {
        throw ValueError("expected a set of font styles, such as [fsBold]");
    }
    // All start false, so a style the set leaves out is switched off: [fsBold] on an italic font
    // gives bold upright, and an empty set clears all four.
    bool bold = false, italic = false, underline = false, strikeOut = false;
    for (const std::string& item : value.items) {
        if (item == "fsBold") {
            bold = true;
        } else if (item == "fsItalic") {
            italic = true;
        } else if (item == "fsUnderline") {
            underline = true;
        } else if (item == "fsStrikeOut") {
            strikeOut = true;
        } else {
            // Thrown before the font is touched, so a bad item leaves it as it was.
            throw ValueError("unknown font style '" + item + "'");
        }
    }
    font.setBold(bold);
    font.setItalic(italic);
    font.setUnderline(underline);
    font.setStrikeOut(strikeOut);
}

}  // namespace vcl::reader
