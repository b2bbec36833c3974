/*
 * Judges a partial answer by its headers: first the range it states, then whether its validator
 * and length fit the version asked for.
 */
#include "range_proof.h"

#include "curl_global.h"

namespace download {

RangeProof proveRange(CURL* easy, const RangeAsked& asked) {
    RangeProof proof;
    proof.range = parseContentRange(responseHeader(easy, "Content-Range"));
    const auto& range = proof.range;
    // Without asked.last, any end is accepted as long as the start matches.
    if (!range || range->first != asked.first || (asked.last && range->last != *asked.last)) {
        proof.verdict = RangeProof::Verdict::WrongRange;
        return proof;
    }
    // The validator is an ETag when it is quoted, else a Last-Modified date.
    const char* validatorHeader = asked.validator.starts_with('"') ? "ETag" : "Last-Modified";
    const std::string validator = responseHeader(easy, validatorHeader);
    // A missing validator passes unless mustNameAll is set; a different one fails either way.
    const bool sameValidator =
        asked.validator.empty() ||
        (validator.empty() ? !asked.mustNameAll : validator == asked.validator);
    // A length the answer leaves open is treated the same way, and a stated one is compared only
    // when asked.total is known.
    const bool sameLength =
        range->complete ? !asked.total || *range->complete == *asked.total : !asked.mustNameAll;
    proof.verdict = sameValidator && sameLength ? RangeProof::Verdict::Proven
                                                : RangeProof::Verdict::OtherVersion;
    return proof;
}

}  // namespace download
