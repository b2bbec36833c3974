#pragma once

#include <curl/curl.h>

#include <optional>

#include "digest_header.h"

namespace download {

// The checksum of the whole file that easy's last response told in its
// headers (origin CURLH_HEADER) or in its trailers (CURLH_TRAILER):
// Repr-Digest, else Digest, either perhaps over several lines.
std::optional<ExpectedDigest> sentDigest(CURL* easy, unsigned int origin);

}  // namespace download
