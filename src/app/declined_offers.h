#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The stopped downloads the person chose not to continue when they were
// offered, by their identity, so that none is offered at every start. Kept
// in a small file of its own, one identity a line, the newest last; only
// the newest few are remembered, as an identity stands for a part that a
// week's sweep removes anyway.
class DeclinedOffers {
  public:
    explicit DeclinedOffers(std::filesystem::path file);

    bool Contains(const std::string& identity) const;
    // Remembers identity; false when the file could not be written.
    bool Add(const std::string& identity);

  private:
    std::filesystem::path file_;
    std::vector<std::string> identities_;
};
