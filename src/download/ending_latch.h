#pragma once

#include <optional>
#include <utility>

namespace download {

// How something ends, decided once. The first reason found is the one that
// holds: what happens after it follows from it (the connections it ends
// breaking off, the last of them leaving nobody to fetch the rest) and is
// no reason of its own, so it never replaces it, however mild.
template <typename Ending>
class EndingLatch {
  public:
    // False, and the decided one stays, when an ending was decided already.
    bool decide(Ending ending) {
        if (decided_) {
            return false;
        }
        decided_.emplace(std::move(ending));
        return true;
    }
    bool decided() const { return decided_.has_value(); }
    const std::optional<Ending>& ending() const { return decided_; }

  private:
    std::optional<Ending> decided_;
};

}  // namespace download
