/*
 * Runs the openssl command to make two self-signed authorities and then three server identities,
 * each signed by one of the two. The steps pass their results on as .pem and .key files in the
 * folder, found again by name, so an authority has to be made before the servers it signs. One
 * failed command makes the whole result empty.
 */
#include "test_certificates.h"

#include <cstdlib>
#include <string>

namespace dltest {

namespace {

// The shell's exit status decides, so an openssl that cannot be found counts as a failure like any
// other.
bool run(const std::string& command) {
    return std::system((command + " 2>/dev/null").c_str()) == 0;
}

std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

bool makeAuthority(const std::filesystem::path& folder, const std::string& name) {
    return run(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2"
        " -subj '/CN=" +
        name + "' -keyout " + quoted(folder / (name + ".key")) + " -out " +
        quoted(folder / (name + ".pem")));
}

std::optional<TlsIdentity> makeServer(const std::filesystem::path& folder, const std::string& name,
                                      const std::string& authority, const std::string& altNames) {
    TlsIdentity identity{folder / (name + ".pem"), folder / (name + ".key")};
    // Given -CA, req writes a certificate signed by that authority in place of a signing request.
    const bool made = run(
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2"
        " -subj '/CN=" +
        name + "' -addext 'subjectAltName=" + altNames + "'" + " -CA " +
        quoted(folder / (authority + ".pem")) + " -CAkey " + quoted(folder / (authority + ".key")) +
        " -keyout " + quoted(identity.key) + " -out " + quoted(identity.certificate));
    return made ? std::optional(identity) : std::nullopt;
}

}  // namespace

std::optional<TestCertificates> makeTestCertificates(const std::filesystem::path& folder) {
    if (!makeAuthority(folder, "trusted-ca") || !makeAuthority(folder, "stranger-ca")) {
        return std::nullopt;
    }
    auto valid = makeServer(folder, "valid", "trusted-ca", "IP:127.0.0.1,DNS:localhost");
    // Signed by the trusted authority, so only the name can make a client refuse it.
    auto wrongName = makeServer(folder, "wrong-name", "trusted-ca", "DNS:somewhere.example");
    // Has the same names as the valid one, so only its signer can make a client refuse it.
    auto unknown = makeServer(folder, "unknown-ca", "stranger-ca", "IP:127.0.0.1,DNS:localhost");
    if (!valid || !wrongName || !unknown) {
        return std::nullopt;
    }
    return TestCertificates{folder / "trusted-ca.pem", *valid, *wrongName, *unknown};
}

}  // namespace dltest
