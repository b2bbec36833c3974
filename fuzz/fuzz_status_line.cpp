// A status line's reason phrase reaches messages only as the server's quoted,
// cleaned words.
#include "header_values.h"
#include "property.h"
#include "text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line = fuzzcheck::text(data, size);
    const std::string_view phrase = download::reasonPhraseOf(line);
    REQUIRE(phrase.empty() || (phrase.data() >= line.data() &&
                               phrase.data() + phrase.size() <= line.data() + line.size()));
    const std::string words = download::serverWords(phrase);
    if (words.empty()) {
        return 0;
    }
    REQUIRE(words.size() >= 2 && words.front() == '"' && words.back() == '"');
    const std::string_view inside(words.data() + 1, words.size() - 2);
    REQUIRE(fuzzcheck::isPlainVisibleText(inside));
    REQUIRE(fuzzcheck::characterCount(inside) <= 100 + 3);  // and "..." when cut
    return 0;
}
