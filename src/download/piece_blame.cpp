#include "piece_blame.h"

#include <algorithm>

namespace download {

// The pieces of a file of total bytes between the bad ones, after the first.
std::vector<ByteRange> goodAfter(const std::vector<ByteRange>& bad, std::uint64_t total) {
    std::vector<ByteRange> good;
    for (std::size_t i = 0; i < bad.size(); ++i) {
        const std::uint64_t next = i + 1 < bad.size() ? bad[i + 1].begin : total;
        if (bad[i].end < next) {
            good.push_back({bad[i].end, next});
        }
    }
    return good;
}

Blame blameForBadPieces(const std::vector<ByteRange>& bad, const std::vector<Carried>& carried,
                        std::uint64_t pieceLength, std::uint64_t total,
                        const std::string& firstServer) {
    const std::uint64_t length = pieceLength;
    std::vector<std::string> suspected;
    std::vector<std::string> vouched;
    const auto note = [](std::vector<std::string>& list, const std::string& server) {
        if (std::find(list.begin(), list.end(), server) == list.end()) {
            list.push_back(server);
        }
    };
    for (std::uint64_t piece = 0; piece < total; piece += length) {
        const std::uint64_t end = std::min(piece + length, total);
        const bool isBad = std::any_of(bad.begin(), bad.end(), [&](const ByteRange& range) {
            return range.begin <= piece && end <= range.end;
        });
        std::vector<std::string> senders;
        for (const Carried& sent : carried) {
            if (sent.range.begin < end && piece < sent.range.end) {
                note(senders, sent.server.empty() ? firstServer : sent.server);
            }
        }
        if (isBad) {
            for (const std::string& sender : senders) {
                note(suspected, sender);
            }
        } else if (senders.size() == 1) {
            note(vouched, senders.front());
        }
    }
    std::vector<std::string> blamed;
    for (const std::string& server : suspected) {
        if (std::find(vouched.begin(), vouched.end(), server) == vouched.end()) {
            blamed.push_back(server);
        }
    }
    // Sure only of one suspect, or of those a piece of their own did not clear.
    if (blamed.empty() || blamed.size() == suspected.size()) {
        return {suspected, suspected.size() == 1};
    }
    return {blamed, true};
}

}  // namespace download
