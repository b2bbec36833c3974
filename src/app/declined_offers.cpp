/*
 * Keeps declined identities in memory, read from a text file once at construction and written back
 * whole by each Add. Contains looks only at the memory.
 */
#include "declined_offers.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace {

constexpr std::size_t kRemembered = 100;

}  // namespace

DeclinedOffers::DeclinedOffers(std::filesystem::path file) : file_(std::move(file)) {
    // A file that cannot be opened ends the loop at once, leaving an empty list.
    std::ifstream in(file_);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            identities_.push_back(line);
        }
    }
}

bool DeclinedOffers::Contains(const std::string& identity) const {
    return std::find(identities_.begin(), identities_.end(), identity) != identities_.end();
}

// Written whole under another name and then renamed over the file, so a
// crash never leaves it half written.
bool DeclinedOffers::Add(const std::string& identity) {
    identities_.push_back(identity);
    // Drops the oldest from the front: with 101 entries, one goes. The check keeps the subtraction
    // from reaching before the beginning.
    if (identities_.size() > kRemembered) {
        identities_.erase(identities_.begin(),
                          identities_.end() - static_cast<std::ptrdiff_t>(kRemembered));
    }
    std::error_code error;
    std::filesystem::create_directories(file_.parent_path(), error);
    std::filesystem::path written = file_;
    written += ".new";
    {
        // The inner block closes the stream before the rename.
        std::ofstream out(written, std::ios::trunc);
        for (const std::string& line : identities_) {
            out << line << '\n';
        }
        if (!out.flush()) {
            return false;
        }
    }
    std::filesystem::rename(written, file_, error);
    return !error;
}
