#pragma once

#include <sys/types.h>

#include <string>

namespace download {

// The login name of the user uid, as the system's user database has it;
// empty when it has none.
std::string userName(uid_t uid);

}  // namespace download
