#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace download {

// What a server (or a proxy) that wants a login asks for, when the program
// can answer it with nothing but a user name and a password.
struct LoginChallenge {
    std::string scheme;  // "Basic", "Digest" or "NTLM", as spelt in the header
    std::string realm;   // what the login is for, in the server's words; may be empty
};

// The first challenge of a WWW-Authenticate or Proxy-Authenticate field
// (its lines joined with ", ") that a user name and password answer;
// nothing when the server asks only for what they cannot (a token, a
// ticket). RFC 9110 section 11: challenges and their parameters share one
// comma-separated list, so a parameter is told by its "=".
std::optional<LoginChallenge> answerableChallenge(std::string_view field);

}  // namespace download
