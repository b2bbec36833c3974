#include "mirrors.h"

#include <curl/header.h>

#include <algorithm>
#include <unordered_set>

#include "address.h"
#include "first_request.h"
#include "text.h"

namespace download {

bool isHttpsAddress(std::string_view address) {
    return asciiLowerCase(address.substr(0, 8)) == "https://";
}

Mirrors usableMirrors(CURL* first, const DescribedFile* described) {
    Mirrors mirrors;
    mirrors.nearest = serverReach(first);
    if (described != nullptr) {
        mirrors.nearest = std::max(mirrors.nearest, described->nearestCopy);
    }
    if (described != nullptr && described->alone) {
        return mirrors;
    }
    char* effective = nullptr;
    curl_easy_getinfo(first, CURLINFO_EFFECTIVE_URL, &effective);
    const std::string own = effective != nullptr ? effective : "";
    const bool httpsOnly = isHttpsAddress(own);
    // Each address once, in a set, so that a document of 100,000 copies
    // takes no longer to sift than to read.
    std::unordered_set<std::string> passedOver{own};
    if (described != nullptr) {
        passedOver.insert(described->distrusted.begin(), described->distrusted.end());
    }
    const auto consider = [&](const Duplicate& candidate) {
        if ((!httpsOnly || isHttpsAddress(candidate.address)) &&
            passedOver.insert(candidate.address).second) {
            mirrors.copies.push_back(candidate);
        }
    };
    if (described != nullptr) {
        std::for_each(described->copies.begin(), described->copies.end(), consider);
    }
    const auto named = parseDuplicates(responseHeaderLines(first, "Link", CURLH_HEADER));
    std::for_each(named.begin(), named.end(), consider);
    std::stable_sort(
        mirrors.copies.begin(), mirrors.copies.end(),
        [](const Duplicate& a, const Duplicate& b) { return a.priority < b.priority; });
    if (mirrors.copies.size() > kMostMirrors) {
        mirrors.copies.resize(kMostMirrors);
    }
    return mirrors;
}

CurlEasy mirrorRequest(const std::string& address, ReachGuard& guard, const Options& options,
                       std::uint64_t from, std::uint64_t end) {
    Address mirror;
    mirror.url = address;
    CurlEasy easy = newFirstRequest(mirror, options, nullptr, {from, end, nullptr});
    if (!easy) {
        return easy;
    }
    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_AUTOREFERER, 0L);
    guard.guard(handle);
    return easy;
}

std::string mirrorHost(const std::string& address) {
    const auto start = address.find("://");
    const auto from = start == std::string::npos ? 0 : start + 3;
    return address.substr(from, address.find_first_of("/?#", from) - from);
}

}  // namespace download
