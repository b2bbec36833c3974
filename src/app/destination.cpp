/*
 * Works out save paths as text, without looking at the disk. Home expansion goes through the same
 * join as folder and file name, so a home ending in a separator gets no second one.
 */
#include "destination.h"

#include <filesystem>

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

std::string WithHomeExpanded(const std::string& saveTo, const std::string& home) {
    if (saveTo == "~") {
        return home;
    }
    if (saveTo.rfind("~/", 0) == 0) {
        return JoinDestination(home, saveTo.substr(2));
    }
    return saveTo;
}

std::string FolderNameOf(const std::string& file) {
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    const std::string name = folder.filename().string();
    // For "/big.iso" the parent is "/", which has no filename, so "/" itself is returned.
    return name.empty() ? folder.string() : name;
}
