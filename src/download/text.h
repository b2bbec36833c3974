#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace download {

// bytes as UTF-8 that shows what it is: every invalid sequence replaced by
// U+FFFD, every control character (C0, DEL, C1) replaced by
// controlReplacement or dropped when that is '\0', and every formatting
// character dropped. Formatting characters change how the text around them
// is displayed while being invisible themselves: bidirectional controls
// (U+202E makes "a\u202Egpj.exe" read as "aexe.jpg"), zero-width characters,
// the byte order mark.
std::string visibleText(std::string_view bytes, char controlReplacement);

// The longest prefix of text (valid UTF-8) that has at most maxBytes bytes
// and does not end inside a character.
std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes);

// Text a server chose, made fit for a message: valid UTF-8, control and
// formatting characters removed, at most 100 characters, and quoted so that
// nobody takes it for the program's own words. Empty text gives "".
std::string serverWords(std::string_view text);

// "1.5 MiB": a size as messages and the progress window show it, counted in
// 1024s and named so, the same in every locale. The public download.h hands
// it on to the program.
std::string describeSize(std::uint64_t bytes);

// text without the blanks, tabs and line ends around it, as a header's or
// an XML element's value is read.
std::string_view trimmed(std::string_view text);

// out with code (a Unicode scalar value) appended in UTF-8.
void appendUtf8(std::string& out, char32_t code);

// text with A-Z turned to a-z and every other byte as it is, whatever the
// process's locale: for schemes, header names and the like.
std::string asciiLowerCase(std::string_view text);

}  // namespace download
