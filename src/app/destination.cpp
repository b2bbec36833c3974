#include "destination.h"

namespace {

bool EndsWithSeparator(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    const char last = path.back();
#ifdef _WIN32
    return last == '/' || last == '\\';
#else
    return last == '/';
#endif
}

}  // namespace

std::string JoinDestination(const std::string& saveTo, const std::string& fileName) {
    if (saveTo.empty() || fileName.empty() || EndsWithSeparator(saveTo)) {
        return saveTo + fileName;
    }
    return saveTo + '/' + fileName;
}
