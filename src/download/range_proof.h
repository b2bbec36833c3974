#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <optional>
#include <string>

#include "header_values.h"

namespace download {

// What a partial answer (206) was asked for, which it must prove before a
// byte of it is written.
struct RangeAsked {
    std::uint64_t first = 0;
    std::optional<std::uint64_t> last;   // none: to the end of the file
    std::optional<std::uint64_t> total;  // the file's length, once known
    std::string validator;               // strong ETag or Last-Modified of the version; empty: any
    // An extra connection's answer must name its version and the file's
    // length; a first answer that names neither is taken for the version asked.
    bool mustNameAll = false;
};

struct RangeProof {
    enum class Verdict {
        Proven,
        WrongRange,    // another part of the file than was asked for
        OtherVersion,  // another validator, or a file of another length
    };
    Verdict verdict = Verdict::WrongRange;
    std::optional<ContentRange> range;  // as the answer stated it
};

// Whether easy's 206 answer is exactly the range asked, of the same version:
// anything else could splice two versions or shift bytes.
RangeProof proveRange(CURL* easy, const RangeAsked& asked);

}  // namespace download
