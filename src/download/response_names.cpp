/*
 * Collects from a transfer's handle what the response tells about its file's name, type and
 * server.
 */
#include "response_names.h"

#include "address.h"
#include "content_disposition.h"
#include "curl_global.h"

namespace download {

ResponseNames responseNames(CURL* easy) {
    ResponseNames names;
    const std::string disposition = responseHeader(easy, "Content-Disposition");
    if (!disposition.empty()) {
        names.disposition = dispositionFileName(disposition);
    }
    // libcurl owns this string and frees it with the handle, so names keeps its own copy.
    char* effectiveUrl = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effectiveUrl);
    names.finalSegment = lastSegmentOf(effectiveUrl);
    names.finalAddress = effectiveUrl != nullptr ? effectiveUrl : "";
    names.contentType = responseHeader(easy, "Content-Type");
    names.server = serverReach(easy);
    return names;
}

}  // namespace download
