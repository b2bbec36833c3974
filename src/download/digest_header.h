#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace download {

// The hash functions a server's checksum is taken in; weaker ones (MD5,
// SHA-1) and unknown ones are not trusted to prove anything.
enum class DigestAlgorithm { Sha256, Sha512 };

// A checksum of the whole file as the server sent it.
struct ExpectedDigest {
    DigestAlgorithm algorithm = DigestAlgorithm::Sha256;
    std::string bytes;  // the raw hash, 32 or 64 bytes

    bool operator==(const ExpectedDigest&) const = default;
};

// "SHA-256" or "SHA-512", for messages.
const char* digestName(DigestAlgorithm algorithm);

// Repr-Digest (RFC 9530): a dictionary such as
// "sha-256=:base64:, sha-512=:base64:". The strongest known algorithm wins;
// nothing when none is known or its value is malformed.
std::optional<ExpectedDigest> parseReprDigest(std::string_view text);

// The checksum as one Repr-Digest member, "sha-256=:base64:", which
// parseReprDigest reads back.
std::string reprDigestMember(const ExpectedDigest& digest);

// Digest (RFC 3230): "SHA-256=base64, MD5=..." with names in any case.
std::optional<ExpectedDigest> parseInstanceDigest(std::string_view text);

}  // namespace download
