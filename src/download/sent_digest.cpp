/*
 * Looks up a response's checksum; Digest is also consulted when Repr-Digest lines are present but
 * parse to nothing.
 */
#include "sent_digest.h"

#include <string>

#include "curl_global.h"

namespace download {

std::optional<ExpectedDigest> sentDigest(CURL* easy, unsigned int origin) {
    if (auto representation = parseReprDigest(responseHeaderLines(easy, "Repr-Digest", origin))) {
        return representation;
    }
    return parseInstanceDigest(responseHeaderLines(easy, "Digest", origin));
}

}  // namespace download
