#include "curl_global.h"

#include <stdexcept>

namespace download {

namespace {

struct CurlGlobal {
    CurlGlobal() {
        if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) {
            throw std::runtime_error("The network library could not be initialised.");
        }
    }
    // No curl_global_cleanup(): a transfer thread may still be winding down while
    // static objects are destroyed at exit, and the process frees everything anyway.
};

}  // namespace

void ensureCurlInitialised() {
    // A function-local static is initialised exactly once, even when two threads race.
    static const CurlGlobal global;
}

}  // namespace download
