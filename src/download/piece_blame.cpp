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

namespace {

// The servers that sent bytes of each piece, by their index in names, and
// whether each piece is bad: each sent range and each bad one marks only
// the pieces it covers, so that a document of tens of thousands of pieces
// costs time in proportion to them, not to their square.
struct PieceSenders {
    std::vector<std::string> names;
    std::vector<std::vector<std::size_t>> senders;  // a piece's, in the order first seen
    std::vector<bool> bad;
};

PieceSenders sendersOfPieces(const std::vector<ByteRange>& bad, const std::vector<Carried>& carried,
                             std::uint64_t length, std::uint64_t total,
                             const std::string& firstServer) {
    const std::uint64_t count = (total + length - 1) / length;
    PieceSenders pieces{{}, std::vector<std::vector<std::size_t>>(count), std::vector<bool>(count)};
    for (const Carried& sent : carried) {
        const std::string& server = sent.server.empty() ? firstServer : sent.server;
        const auto found = std::find(pieces.names.begin(), pieces.names.end(), server);
        const auto index = static_cast<std::size_t>(found - pieces.names.begin());
        if (found == pieces.names.end()) {
            pieces.names.push_back(server);
        }
        const std::uint64_t end = std::min(sent.range.end, total);
        for (std::uint64_t piece = sent.range.begin / length;
             sent.range.begin < end && piece * length < end; ++piece) {
            auto& senders = pieces.senders[piece];
            if (std::find(senders.begin(), senders.end(), index) == senders.end()) {
                senders.push_back(index);
            }
        }
    }
    // A piece is bad where a bad range holds all of it.
    for (const ByteRange& range : bad) {
        for (std::uint64_t piece = (range.begin + length - 1) / length;
             piece < count && std::min((piece + 1) * length, total) <= range.end; ++piece) {
            pieces.bad[piece] = true;
        }
    }
    return pieces;
}

}  // namespace

Blame blameForBadPieces(const std::vector<ByteRange>& bad, const std::vector<Carried>& carried,
                        std::uint64_t pieceLength, std::uint64_t total,
                        const std::string& firstServer) {
    const PieceSenders pieces = sendersOfPieces(bad, carried, pieceLength, total, firstServer);
    std::vector<std::size_t> suspected;  // in the order first suspected
    std::vector<bool> vouched(pieces.names.size());
    for (std::size_t piece = 0; piece < pieces.bad.size(); ++piece) {
        const auto& senders = pieces.senders[piece];
        if (pieces.bad[piece]) {
            for (const std::size_t sender : senders) {
                if (std::find(suspected.begin(), suspected.end(), sender) == suspected.end()) {
                    suspected.push_back(sender);
                }
            }
        } else if (senders.size() == 1) {
            vouched[senders.front()] = true;
        }
    }
    std::vector<std::string> all;
    std::vector<std::string> blamed;
    for (const std::size_t server : suspected) {
        all.push_back(pieces.names[server]);
        if (!vouched[server]) {
            blamed.push_back(pieces.names[server]);
        }
    }
    // Sure only of one suspect, or of those a piece of their own did not clear.
    if (blamed.empty() || blamed.size() == all.size()) {
        return {all, all.size() == 1};
    }
    return {blamed, true};
}

}  // namespace download
