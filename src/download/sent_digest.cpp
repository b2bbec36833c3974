#include "sent_digest.h"

#include <curl/header.h>

#include <string>

namespace download {

namespace {

std::string allLinesOf(CURL* easy, const char* name, unsigned int origin) {
    std::string joined;
    curl_header* header = nullptr;
    for (std::size_t index = 0;
         curl_easy_header(easy, name, index, origin, -1, &header) == CURLHE_OK &&
         index < header->amount;
         ++index) {
        joined += (joined.empty() ? "" : ", ") + std::string(header->value);
    }
    return joined;
}

}  // namespace

std::optional<ExpectedDigest> sentDigest(CURL* easy, unsigned int origin) {
    if (auto representation = parseReprDigest(allLinesOf(easy, "Repr-Digest", origin))) {
        return representation;
    }
    return parseInstanceDigest(allLinesOf(easy, "Digest", origin));
}

}  // namespace download
