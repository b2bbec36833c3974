#pragma once

#include <cstdint>
#include <string_view>

namespace download {

// FNV-1a, 64 bits: the same on every build and machine, and any one byte
// changed changes it. For names and torn records, never against an
// adversary. Continue a hash over more bytes by passing it back in.
inline constexpr std::uint64_t kFnv1aStart = 14695981039346656037ull;

constexpr std::uint64_t fnv1a(std::string_view bytes, std::uint64_t hash = kFnv1aStart) {
    for (const char c : bytes) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return hash;
}

}  // namespace download
