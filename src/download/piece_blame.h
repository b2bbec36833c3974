#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "segments.h"

namespace download {

// Who is to blame for the bad pieces of a file of total bytes, cut in
// pieces of pieceLength: the servers that sent bytes of a bad piece (the
// first request's, written as empty, is firstServer). One that alone sent
// a whole piece that matched is let off where another is suspected with
// it: a piece is wrong by the bytes of at least one of them.
struct Blame {
    std::vector<std::string> servers;
    bool sure = false;  // false: each of servers may be the one
};
Blame blameForBadPieces(const std::vector<ByteRange>& bad, const std::vector<Carried>& carried,
                        std::uint64_t pieceLength, std::uint64_t total,
                        const std::string& firstServer);

// The pieces of a file of total bytes between the bad ones, after the first.
std::vector<ByteRange> goodAfter(const std::vector<ByteRange>& bad, std::uint64_t total);

}  // namespace download
