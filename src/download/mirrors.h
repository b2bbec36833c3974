#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "curl_global.h"
#include "download/options.h"
#include "link_header.h"
#include "metalink.h"

namespace download {

// The other copies that a download may fetch ranges from, by their
// priority: those the first answer names (Link: rel=duplicate) and, for a
// file a Metalink document described, its copies; only where the file was
// reached over https, https ones; never the first answer's own address, nor
// a copy described as distrusted, nor any while the first copy must fetch
// alone.
std::vector<Duplicate> usableMirrors(CURL* first, const DescribedFile* described);

// Whether address is an https one, in any case.
bool isHttpsAddress(std::string_view address);

// A request for bytes [from, end) of a mirror's copy, one of usableMirrors.
// A mirror is another host: it gets nothing of the first server's, neither
// the login typed in the address nor its cookies, and no Referer; and it is
// not followed elsewhere, so it is asked at the address that was vetted.
CurlEasy mirrorRequest(const std::string& address, const Options& options, std::uint64_t from,
                       std::uint64_t end);

// "mirror.example" (with its port, where it names one), as a message names a mirror.
std::string mirrorHost(const std::string& address);

}  // namespace download
