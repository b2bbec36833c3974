#include "test_support.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace dltest {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "download-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

std::set<std::string> TempFolder::names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::string patternedContent(std::size_t size, char seed) {
    std::string content(size, '\0');
    std::uint32_t state = static_cast<unsigned char>(seed) * 2654435761u + 1;
    for (auto& byte : content) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return content;
}

void RecordingObserver::progress(std::uint64_t received,
                                 std::optional<std::uint64_t> /*total*/) noexcept {
    lastReceived_.store(received);
    if (stopAfterBytes && received >= *stopAfterBytes) {
        stop_.store(true);
    }
}

void RecordingObserver::phase(download::Phase phase, const download::RetryNotice* retry) {
    std::lock_guard lock(mutex_);
    phases_.push_back(phase);
    if (retry != nullptr) {
        retries_.push_back(*retry);
        if (stopWhenRetrying) {
            stop_.store(true);
        }
    }
}

std::vector<download::Phase> RecordingObserver::phases() const {
    std::lock_guard lock(mutex_);
    return phases_;
}

std::vector<download::RetryNotice> RecordingObserver::retries() const {
    std::lock_guard lock(mutex_);
    return retries_;
}

}  // namespace dltest
