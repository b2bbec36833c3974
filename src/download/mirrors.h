#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <string_view>
#include <vector>

#include "download/options.h"
#include "link_header.h"
#include "metalink.h"
#include "reach.h"

namespace download {

// The most mirrors one download asks. No more than kMaxConnections
// connections run at once, so twice that leaves room for mirrors that
// refuse, fail or cannot be reached to be replaced, while a list of
// hundreds of addresses costs no more connections than a few.
constexpr std::size_t kMostMirrors = 2 * kMaxConnections;

// The other copies a download may fetch ranges from, and how near this
// machine they may be.
struct Mirrors {
    std::vector<Duplicate> copies;  // by priority, at most kMostMirrors
    // No nearer than the first answer's server, nor than the server that
    // sent the Metalink document that named them; see mayConnect.
    Reach nearest = Reach::Internet;
};

// The copies that the first answer names (Link: rel=duplicate) and, for a
// file a Metalink document described, its copies, by their priority: only
// where the file was reached over https, https ones; never the first
// answer's own address, nor a copy described as distrusted, nor any while
// the first copy must fetch alone.
Mirrors usableMirrors(CURL* first, const DescribedFile* described);

// Whether address is an https one, in any case.
bool isHttpsAddress(std::string_view address);

}  // namespace download
