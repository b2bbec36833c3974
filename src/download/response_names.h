#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>

#include "reach.h"

namespace download {

// What a response says about the name of the file it carries.
struct ResponseNames {
    std::optional<std::string> disposition;  // Content-Disposition's file name, as sent
    std::string finalSegment;        // last path segment of the address the redirects ended at
    std::string finalAddress;        // the address the redirects ended at
    std::string contentType;         // what the body is, as Content-Type says
    Reach server = Reach::Internet;  // how near this machine the server that answered is
};

ResponseNames responseNames(CURL* easy);

}  // namespace download
