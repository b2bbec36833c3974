#pragma once

#include <string_view>

namespace download {

// How the hidden files a download keeps in a folder are named
// (hidden_files.h), apart from opening them: the program's start-up looks
// for kept parts by name alone before it loads the engine to trust any.
inline constexpr std::string_view kHiddenPrefix = ".veltrane-";
inline constexpr std::string_view kKeptPartSuffix = ".part";

inline bool isKeptPartName(std::string_view name) {
    return name.size() > kHiddenPrefix.size() + kKeptPartSuffix.size() &&
           name.starts_with(kHiddenPrefix) && name.ends_with(kKeptPartSuffix);
}

}  // namespace download
