// The window description reader: any text either parses or fails with an
// error that names a line of it; nothing else escapes.
#include <algorithm>

#include "description.h"
#include "property.h"
#include "vcl/forms.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzzcheck::text(data, size);
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    try {
        const auto form = vcl::description::Parse(text, "fuzz.dfm");
        REQUIRE(!form.name.empty() || !form.className.empty());
        REQUIRE(form.line >= 1 && form.line <= lines);
    } catch (const vcl::FormError& error) {
        REQUIRE(error.File() == "fuzz.dfm");
        REQUIRE(error.Line() >= 1 && error.Line() <= lines);
        REQUIRE(std::string_view(error.what()).starts_with("fuzz.dfm:"));
    }
    return 0;
}
