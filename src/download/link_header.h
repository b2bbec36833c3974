#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace download {

// Another server's copy of the file, as an answer's Link header names it
// (RFC 8288 links with rel=duplicate, RFC 6249).
struct Duplicate {
    std::string address;             // absolute, http or https, without a login
    int priority = kLowestPriority;  // pri: 1 is the most preferred
    std::string geo;                 // where it is: a country code in lower case, or empty

    static constexpr int kLowestPriority = 999999;
};

// The duplicates that a Link header's value (all its lines joined with ", ")
// lists, in the order sent. A link whose target is not an absolute http or
// https address, carries a login, or is malformed is left out, as are links
// of other relations; a malformed part never hides the links after it.
std::vector<Duplicate> parseDuplicates(std::string_view links);

// Whether address may name another copy: absolute http or https, with
// nothing a request line or a person reading it could take for something
// else, and no login (a server names other hosts, never credentials for them).
bool isUsableMirrorAddress(std::string_view address);

}  // namespace download
