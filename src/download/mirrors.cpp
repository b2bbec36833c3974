#include "mirrors.h"

#include <curl/header.h>

#include <algorithm>

#include "curl_global.h"
#include "text.h"

namespace download {

bool isHttpsAddress(std::string_view address) {
    return asciiLowerCase(address.substr(0, 8)) == "https://";
}

namespace {

bool preferred(const Duplicate& a, const Duplicate& b) {
    return a.priority < b.priority;
}

}  // namespace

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
    static const std::vector<Duplicate> kNone;
    const std::vector<Duplicate>& listed = described != nullptr ? described->copies : kNone;
    static const std::vector<std::string> kNoOne;
    const std::vector<std::string>& distrusted =
        described != nullptr ? described->distrusted : kNoOne;
    const auto usable = [&](const Duplicate& candidate) {
        const auto same = [&](const Duplicate& kept) { return kept.address == candidate.address; };
        return (!httpsOnly || isHttpsAddress(candidate.address)) && candidate.address != own &&
               std::find(distrusted.begin(), distrusted.end(), candidate.address) ==
                   distrusted.end() &&
               std::none_of(mirrors.copies.begin(), mirrors.copies.end(), same);
    };
    // The document's copies are by priority already, and the Link header's
    // few are put in that order; where as preferred, the document's come
    // first. Both are walked together only until enough are kept, each
    // compared with the few kept so far: a document of 100,000 copies costs
    // no more here than one of a few.
    std::vector<Duplicate> named =
        parseDuplicates(responseHeaderLines(first, "Link", CURLH_HEADER));
    std::stable_sort(named.begin(), named.end(), preferred);
    auto fromDocument = listed.begin();
    auto fromLink = named.begin();
    while (mirrors.copies.size() < kMostMirrors &&
           (fromDocument != listed.end() || fromLink != named.end())) {
        const bool linkFirst = fromDocument == listed.end() ||
                               (fromLink != named.end() && preferred(*fromLink, *fromDocument));
        const Duplicate& candidate = linkFirst ? *fromLink++ : *fromDocument++;
        if (usable(candidate)) {
            mirrors.copies.push_back(candidate);
        }
    }
    return mirrors;
}

}  // namespace download
