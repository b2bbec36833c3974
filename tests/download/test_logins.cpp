/*
 * Checks a request's login by working out what the right Authorization header would hold and
 * comparing. For Basic that is the whole header; for Digest the fields are first taken apart, and
 * the response hash is computed again from them, the expected password and the request's method.
 */
#include "test_logins.h"

#include <openssl/evp.h>

#include <map>

namespace dltest {

namespace {

std::string md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // High half of the byte first: 0x3f gives '3' and then 'f'.
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

// The fields of a Digest Authorization header.
std::map<std::string, std::string> digestFields(const std::string& header) {
    std::map<std::string, std::string> fields;
    // Starts at the space after the scheme's name.
    std::size_t at = header.find(' ');
    while (at != std::string::npos && at < header.size()) {
        const auto equals = header.find('=', at);
        if (equals == std::string::npos) {
            break;
        }
        std::string name = header.substr(at, equals - at);
        // The text before the equals sign still has the separator of the field before it: ",
        // nonce" becomes "nonce".
        name.erase(0, name.find_first_not_of(" ,"));
        std::string value;
        std::size_t next = equals + 1;
        // A quoted value may hold commas, so it ends at the next quote and not at a comma.
        if (header[next] == '"') {
            const auto close = header.find('"', next + 1);
            value = header.substr(next + 1, close - next - 1);
            next = close + 1;
        } else {
            // An unquoted value such as nc=00000001 runs to the comma. The last field has none,
            // and npos then ends the loop.
            const auto comma = header.find(',', next);
            value = header.substr(next, comma == std::string::npos ? comma : comma - next);
            next = comma;
        }
        fields[name] = value;
        at = next;
    }
    return fields;
}

}  // namespace

// RFC 7616 with MD5 and qop=auth, as a server checks it.
bool digestLoginAnswers(const Request& request, const std::string& user,
                        const std::string& password) {
    const std::string header = request.header("authorization");
    if (!header.starts_with("Digest ")) {
        return false;
    }
    // Looking up an absent field in this map gives an empty string, so a header without a username
    // or nonce fails the comparison below.
    auto f = digestFields(header);
    const std::string ha1 = md5Hex(user + ":" + f["realm"] + ":" + password);
    const std::string ha2 = md5Hex(request.method + ":" + f["uri"]);
    const std::string expected =
        md5Hex(ha1 + ":" + f["nonce"] + ":" + f["nc"] + ":" + f["cnonce"] + ":auth:" + ha2);
    // The hash was computed with the nonce the client sent, so it would match for any nonce; the
    // separate check ties the answer to this one.
    return f["username"] == user && f["nonce"] == "n0nce" && f["response"] == expected;
}

bool basicLoginAnswers(const Request& request, const std::string& user,
                       const std::string& password) {
    const std::string login = user + ":" + password;
    // Base64 writes four characters for each three bytes begun: a login of 10 bytes takes 4 * (12
    // / 3) = 16. The zero byte EVP_EncodeBlock adds falls on the string's own terminator.
    std::string encoded(4 * ((login.size() + 2) / 3), '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                    reinterpret_cast<const unsigned char*>(login.data()),
                    static_cast<int>(login.size()));
    return request.header("authorization") == "Basic " + encoded;
}

}  // namespace dltest
