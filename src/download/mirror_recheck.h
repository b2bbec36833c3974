#pragma once

#include <string>
#include <vector>

#include "segments.h"

namespace download {

class TempFile;

// A file that failed its checksum after mirrors wrote some of it, where
// nothing tells which of its bytes are wrong: the ranges the mirrors wrote
// are fetched again from the first server alone. A hash of what each
// mirror wrote, taken before and looked at again after, tells which of
// them sent other bytes than the first server, and whether any did.
class MirrorRecheck {
  public:
    // Notes what each mirror among carried wrote, as file holds it now;
    // false when no mirror wrote any of it, or it could not be read.
    bool note(const TempFile& file, const std::vector<Carried>& carried);
    // Every byte a mirror wrote, in order and apart: what is fetched again.
    std::vector<ByteRange> ranges() const;
    // The mirrors, by host, whose bytes differ from what file holds there now.
    std::vector<std::string> differing(const TempFile& file) const;

  private:
    struct Sent {
        std::string mirror;             // its address
        std::vector<ByteRange> ranges;  // in order and apart
        std::string hash;               // of those bytes as the mirror sent them
    };
    std::vector<Sent> sent_;
};

}  // namespace download
