#pragma once

#include <string>

#include "test_server.h"

namespace dltest {

// Whether request carries user's login as a server checks it: Basic, or
// Digest (RFC 7616, MD5, qop=auth) answering the nonce "n0nce".
bool basicLoginAnswers(const Request& request, const std::string& user,
                       const std::string& password);
bool digestLoginAnswers(const Request& request, const std::string& user,
                        const std::string& password);

}  // namespace dltest
