#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The classic text form of a window description:
//
//   object Form1: TForm1
//     Caption = 'Veltrane'
//     Font.Style = [fsBold]
//     object Button1: TButton
//       OnClick = Button1Click
//     end
//   end
//
// Values are integers (decimal or $hex), 'strings' ('' for a quote, #nn for a
// character code, #$nn in hex, + to continue on the next line), identifiers and [sets].
// Pictures are not embedded as binary data but named as Qt resources under
// :/pictures/: Picture.Resource = 'banner.jpg' (a TImage), Glyph.Resource =
// 'download_arrow.bmp' (a TBitBtn); .jpg goes through TJPEGImage, .bmp is a bitmap.
namespace vcl::description {

struct Value {
    enum class Kind { Integer, String, Identifier, Set };

    Kind kind = Kind::Integer;
    std::int64_t integer = 0;
    std::string text;                // a string's text or an identifier
    std::vector<std::string> items;  // a set's members
};

struct Property {
    std::string name;  // dotted for sub-objects: Font.Height, EditLabel.Caption
    Value value;
    int line = 0;
};

struct Object {
    std::string name;
    std::string className;
    int line = 0;
    std::vector<Property> properties;
    std::vector<Object> children;
};

// Throws vcl::FormError naming `file` and the line of the first fault.
Object Parse(std::string_view text, const std::string& file);

}  // namespace vcl::description
