#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace download {

// Bytes [begin, end) of a file.
struct ByteRange {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;

    bool operator==(const ByteRange&) const = default;
};

// ranges sorted, and those that touch or overlap joined.
std::vector<ByteRange> merged(std::vector<ByteRange> ranges);

// Bytes of the file and the server that brought them: a mirror's address,
// or empty for the server the attempt's first request went to.
struct Carried {
    ByteRange range;
    std::string server;
};

// Which bytes of a file each connection is fetching, and which are done. The
// file is cut into segments; each is owned by at most one connection, which
// writes it from its start onwards. A segment's end may move down while its
// owner is still writing, when another connection takes over the rest, so
// all connections end at about the same time.
//
// Every connection is alike here: the one whose answer proved the version
// takes the segment its request began at, as far as it asked, like any other.
class Segments {
  public:
    using Owner = int;
    static constexpr Owner kNobody = -1;

    struct Segment {
        std::uint64_t begin = 0;
        std::uint64_t next = 0;  // the first byte not yet written
        std::uint64_t end = 0;   // exclusive
        Owner owner = kNobody;

        std::uint64_t left() const { return end - next; }
    };

    // Bytes [from, total) are still to come, except those in written (sorted,
    // apart, inside them), which an earlier attempt wrote; nobody owns any
    // of them yet.
    Segments(std::uint64_t from, std::uint64_t total, const std::vector<ByteRange>& written = {});

    // Gives owner the segment nobody owns that begins at begin, up to end
    // at most: what lies after end is left for others. A request that began
    // before the version was proven asked for exactly that. Nothing when no
    // such segment begins there.
    std::optional<std::size_t> takeAt(Owner owner, std::uint64_t begin, std::uint64_t end);

    // Gives owner a range to fetch: a segment nobody owns, or else the upper
    // half of the largest one still open, when both halves keep at least
    // minSlice bytes. The segment's index, or nothing when there is no such work.
    std::optional<std::size_t> takeWork(Owner owner, std::uint64_t minSlice);
    // Cuts what nobody has begun of the largest open segment into equal
    // segments, one for each of newcomers new connections, each of which
    // then asks for exactly its own; its owner, if any, keeps the first, and
    // with spare one more is left for a running connection whose own range
    // ends first. Fewer parts when they would be smaller than minSlice.
    void shareOut(int newcomers, std::uint64_t minSlice, bool spare = false);
    // Gives owner at most maxBytes from the start of the first segment nobody
    // owns; else, as takeWork, the upper half of the largest open one.
    std::optional<std::size_t> takePiece(Owner owner, std::uint64_t maxBytes,
                                         std::uint64_t minSlice);
    // Ends the segment at end, never before its next byte; what lies after
    // it is left for others.
    void endAt(std::size_t index, std::uint64_t end);
    // The owner stopped; what it did not write is left for someone else.
    void release(std::size_t index);
    // Records that size bytes were written at the segment's next byte.
    void wrote(std::size_t index, std::uint64_t size) {
        segments_[index].next += size;
        received_ += size;
    }
    const Segment& operator[](std::size_t index) const { return segments_[index]; }

    // Where the bytes written without a gap from the download's start end.
    std::uint64_t unbrokenEnd() const;
    // The written ranges that begin after offset, merged, for a later
    // attempt to keep.
    std::vector<ByteRange> writtenAfter(std::uint64_t offset) const;
    // Bytes written since the download started, the ones before `from` included.
    std::uint64_t received() const { return received_; }
    bool complete() const;
    // How many segments with bytes still to come nobody is fetching.
    int unownedPieces() const;

  private:
    std::uint64_t from_;
    std::uint64_t received_;
    // Together they cover the file from `from` to its end, without overlap.
    std::vector<Segment> segments_;
};

}  // namespace download
