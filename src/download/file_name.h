#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace download {

// The longest name most file systems take, in bytes.
constexpr std::size_t kMaxNameBytes = 255;

// A name to save under in a folder, made from text that a server or an
// address chose: valid UTF-8; only the part after the last / or \ (a name
// cannot climb out of its folder); control characters replaced by "_";
// invisible and bidirectional formatting characters removed; no leading dot
// (the file must not hide) and no surrounding blanks; at most maxBytes bytes,
// shortened so that the extension stays. Nothing when no name is left.
std::optional<std::string> safeFileName(std::string_view raw, std::size_t maxBytes = kMaxNameBytes);

// The first of candidates that gives a safe name, or "download" when none does.
std::string chooseFileName(std::initializer_list<std::optional<std::string>> candidates,
                           std::size_t maxBytes = kMaxNameBytes);

// name cut to at most maxBytes bytes on a character boundary, keeping a short
// extension whole when there is one: ".iso", or ".tar.gz", ".tar.zst" and the
// like.
std::string shortenedName(std::string_view name, std::size_t maxBytes);

// "name (n).ext" for number n > 0 (name itself for 0), shortened to at most
// maxBytes bytes; ".tar.gz" and the like stay whole.
std::string numberedName(const std::string& name, int number, std::size_t maxBytes);

}  // namespace download
