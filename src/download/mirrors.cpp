#include "mirrors.h"

#include <curl/header.h>

#include <algorithm>

#include "address.h"
#include "first_request.h"
#include "text.h"

namespace download {

bool isHttpsAddress(std::string_view address) {
    return asciiLowerCase(address.substr(0, 8)) == "https://";
}

std::vector<Duplicate> usableMirrors(CURL* first, const DescribedFile* described) {
    if (described != nullptr && described->alone) {
        return {};
    }
    char* effective = nullptr;
    curl_easy_getinfo(first, CURLINFO_EFFECTIVE_URL, &effective);
    const std::string own = effective != nullptr ? effective : "";
    const bool httpsOnly = isHttpsAddress(own);
    std::vector<Duplicate> candidates;
    if (described != nullptr) {
        candidates = described->copies;
    }
    for (Duplicate& named : parseDuplicates(responseHeaderLines(first, "Link", CURLH_HEADER))) {
        candidates.push_back(std::move(named));
    }
    std::vector<Duplicate> mirrors;
    for (Duplicate& candidate : candidates) {
        const bool known = std::any_of(
            mirrors.begin(), mirrors.end(),
            [&](const Duplicate& mirror) { return mirror.address == candidate.address; });
        const bool distrusted =
            described != nullptr &&
            std::find(described->distrusted.begin(), described->distrusted.end(),
                      candidate.address) != described->distrusted.end();
        if ((!httpsOnly || isHttpsAddress(candidate.address)) && candidate.address != own &&
            !known && !distrusted) {
            mirrors.push_back(std::move(candidate));
        }
    }
    std::stable_sort(mirrors.begin(), mirrors.end(), [](const Duplicate& a, const Duplicate& b) {
        return a.priority < b.priority;
    });
    return mirrors;
}

CurlEasy mirrorRequest(const std::string& address, const Options& options, std::uint64_t from,
                       std::uint64_t end) {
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
    return easy;
}

std::string mirrorHost(const std::string& address) {
    const auto start = address.find("://");
    const auto from = start == std::string::npos ? 0 : start + 3;
    return address.substr(from, address.find_first_of("/?#", from) - from);
}

}  // namespace download
