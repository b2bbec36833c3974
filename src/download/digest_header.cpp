/*
 * Reads a file's checksum out of the two digest header forms and writes one back as a Repr-Digest
 * member. Both parsers share strongest, which splits the text at commas, matches the algorithm's
 * name, and decodes the base64; they differ only in the function that unwraps a member's value.
 * Members that are unknown or malformed are passed over, so one bad entry does not spoil a good
 * one beside it.
 */
#include "digest_header.h"

#include <openssl/evp.h>
#include <strings.h>

#include <vector>

#include "text.h"

namespace download {

namespace {

// Splits at commas outside quoted strings.
std::vector<std::string_view> members(std::string_view text) {
    std::vector<std::string_view> found;
    bool quoted = false;
    std::size_t start = 0;
    // The loop runs one step past the last character so that the end closes the final member as a
    // comma would. Empty text gives one empty member, which strongest skips for having no '='.
    for (std::size_t at = 0; at <= text.size(); ++at) {
        if (at < text.size() && text[at] == '"') {
            quoted = !quoted;
        } else if (at == text.size() || (text[at] == ',' && !quoted)) {
            found.push_back(trimmed(text.substr(start, at - start)));
            start = at + 1;
        }
    }
    return found;
}

std::size_t hashSize(DigestAlgorithm algorithm) {
    return algorithm == DigestAlgorithm::Sha512 ? 64 : 32;
}

// Standard base64 with its padding, decoding to exactly the algorithm's size.
std::optional<std::string> decodedHash(std::string_view base64, DigestAlgorithm algorithm) {
    // The cap of 256 characters is well above the 88 that a 64-byte hash needs, and bounds both
    // the buffer and the cast to int.
    if (base64.empty() || base64.size() % 4 != 0 || base64.size() > 4 * 64) {
        return std::nullopt;
    }
    std::string bytes(base64.size() / 4 * 3, '\0');
    const int decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                        reinterpret_cast<const unsigned char*>(base64.data()),
                                        static_cast<int>(base64.size()));
    if (decoded < 0) {
        return std::nullopt;
    }
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t size = static_cast<std::size_t>(decoded);
    // A 32-byte hash is 44 characters ending in one '=': 33 bytes are decoded and one is taken
    // off. A 64-byte hash is 88 characters ending in "==": 66 become 64.
    for (std::size_t pad = 0; pad < 2 && base64[base64.size() - 1 - pad] == '='; ++pad) {
        --size;
    }
    if (size != hashSize(algorithm)) {
        return std::nullopt;
    }
    bytes.resize(size);
    return bytes;
}

std::optional<DigestAlgorithm> algorithmNamed(std::string_view name) {
    // The length is compared first because a string_view need not end in a zero byte, and
    // strncasecmp could otherwise read past it.
    if (name.size() == 7 && strncasecmp(name.data(), "sha-256", 7) == 0) {
        return DigestAlgorithm::Sha256;
    }
    if (name.size() == 7 && strncasecmp(name.data(), "sha-512", 7) == 0) {
        return DigestAlgorithm::Sha512;
    }
    return std::nullopt;
}

// Reads each "name=value" member with valueOf, keeping the strongest that decodes.
template <typename ValueOf>
std::optional<ExpectedDigest> strongest(std::string_view text, ValueOf valueOf) {
    std::optional<ExpectedDigest> best;
    for (std::string_view member : members(text)) {
        // Only the first '=' separates name from value, so the base64 padding at the end stays in
        // the value.
        const auto equals = member.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view name = trimmed(member.substr(0, equals));
        const auto algorithm = algorithmNamed(name);
        if (!algorithm) {
            continue;
        }
        const auto value = valueOf(trimmed(member.substr(equals + 1)));
        if (!value) {
            continue;
        }
        auto bytes = decodedHash(*value, *algorithm);
        // SHA-512 replaces whatever was kept, while SHA-256 is taken only when nothing was. Of
        // repeated members, the first valid SHA-256 or the last valid SHA-512 therefore counts.
        if (bytes && (!best || *algorithm == DigestAlgorithm::Sha512)) {
            best = ExpectedDigest{*algorithm, std::move(*bytes)};
        }
    }
    return best;
}

}  // namespace

const char* digestName(DigestAlgorithm algorithm) {
    return algorithm == DigestAlgorithm::Sha512 ? "SHA-512" : "SHA-256";
}

std::string reprDigestMember(const ExpectedDigest& digest) {
    // 32 bytes make 4 * 11 = 44 characters, plus one for the zero byte EVP_EncodeBlock writes at
    // the end, which the resize drops.
    std::string base64(4 * ((digest.bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                                       reinterpret_cast<const unsigned char*>(digest.bytes.data()),
                                       static_cast<int>(digest.bytes.size()));
    base64.resize(static_cast<std::size_t>(length));
    const char* name = digest.algorithm == DigestAlgorithm::Sha512 ? "sha-512" : "sha-256";
    return std::string(name) + "=:" + base64 + ":";
}

std::optional<ExpectedDigest> parseReprDigest(std::string_view text) {
    // A byte sequence, ":base64:", perhaps followed by parameters.
    return strongest(text, [](std::string_view value) -> std::optional<std::string_view> {
        const auto parameters = value.find(';');
        value = trimmed(value.substr(0, parameters));
        // The size is tested because a lone ":" is both front and back, and the substr below would
        // then underflow its length.
        if (value.size() < 2 || value.front() != ':' || value.back() != ':') {
            return std::nullopt;
        }
        return value.substr(1, value.size() - 2);
    });
}

std::optional<ExpectedDigest> parseInstanceDigest(std::string_view text) {
    return strongest(
        text, [](std::string_view value) -> std::optional<std::string_view> { return value; });
}

}  // namespace download
