/*
 * Looks up a uid with the reentrant getpwuid_r, retrying with a larger buffer while the entry does
 * not fit.
 */
#include "user_name.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace download {

std::string userName(uid_t uid) {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
    // A directory service may hold entries longer than the suggested size.
    for (int tries = 0; tries < 8; ++tries) {
        passwd entry{};
        passwd* found = nullptr;
        const int error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        if (error != ERANGE) {
            // The name is copied because pw_name points into buffer, which goes when this returns.
            return error == 0 && found != nullptr ? std::string(found->pw_name) : std::string();
        }
        // From 1024 bytes, the eighth try has 131072.
        buffer.resize(buffer.size() * 2);
    }
    return {};
}

}  // namespace download
