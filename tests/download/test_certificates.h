#pragma once

#include <filesystem>
#include <optional>

#include "test_server.h"

namespace dltest {

// A certificate authority made for one test run, and server identities:
// one it signed for 127.0.0.1 and localhost, one it signed for another name,
// and one signed by a stranger authority the client does not trust.
struct TestCertificates {
    std::filesystem::path authority;  // the CA file to trust
    TlsIdentity valid;
    TlsIdentity wrongName;
    TlsIdentity unknownAuthority;
};

// Made with the openssl command in folder; nothing when that fails.
std::optional<TestCertificates> makeTestCertificates(const std::filesystem::path& folder);

}  // namespace dltest
