/*
 * Divides a download's byte range among connections and tracks what has been written. The
 * constructor lays out open and finished segments; taking or sharing work then lowers a segment's
 * end and appends the remainder, while wrote moves next forward. Segments are never erased or
 * reordered, so an index handed out stays good, but appending may move the vector's storage and
 * invalidate references into it. The resume queries merge the written parts afresh on each call.
 */
#include "segments.h"

#include <algorithm>

namespace download {

Segments::Segments(std::uint64_t from, std::uint64_t total, const std::vector<ByteRange>& written)
    : from_(from), received_(from) {
    // Keeps left() from wrapping around when total is smaller than from.
    total = std::max(from, total);
    // With from 0, total 100 and [20, 40) written, the segments become [0, 20) open, [20, 40) done
    // and [40, 100) open, and received_ is 20. The first is empty when written starts at from; the
    // searches pass over it because left() is 0.
    segments_.push_back({from, from, written.empty() ? total : written.front().begin, kNobody});
    for (std::size_t index = 0; index < written.size(); ++index) {
        const ByteRange& range = written[index];
        segments_.push_back({range.begin, range.end, range.end, kNobody});
        received_ += range.end - range.begin;
        const std::uint64_t gapEnd = index + 1 < written.size() ? written[index + 1].begin : total;
        if (gapEnd > range.end) {
            segments_.push_back({range.end, range.end, gapEnd, kNobody});
        }
    }
}

std::optional<std::size_t> Segments::takeAt(Owner owner, std::uint64_t begin, std::uint64_t end) {
    for (std::size_t index = 0; index < segments_.size(); ++index) {
        Segment& segment = segments_[index];
        // Compares next, not begin, so a released, partly written segment is found where its
        // remaining bytes start.
        if (segment.next != begin || segment.owner != kNobody || segment.left() == 0) {
            continue;
        }
        if (end > segment.next && end < segment.end) {
            segments_.push_back({end, end, segment.end, kNobody});
            // Indexed anew, since push_back may have invalidated segment.
            segments_[index].end = end;
        }
        segments_[index].owner = owner;
        return index;
    }
    return std::nullopt;
}

std::optional<std::size_t> Segments::takePiece(Owner owner, std::uint64_t maxBytes,
                                               std::uint64_t minSlice) {
    for (std::size_t index = 0; index < segments_.size(); ++index) {
        const Segment& segment = segments_[index];
        if (segment.owner == kNobody && segment.left() > 0) {
            // At least one byte, so that the piece taken is never empty.
            endAt(index, segment.next + std::max<std::uint64_t>(maxBytes, 1));
            segments_[index].owner = owner;
            return index;
        }
    }
    return takeWork(owner, minSlice);
}

void Segments::endAt(std::size_t index, std::uint64_t end) {
    Segment& segment = segments_[index];
    end = std::max(end, segment.next);
    if (end < segment.end) {
        const std::uint64_t rest = segment.end;
        segment.end = end;
        segments_.push_back({end, end, rest, kNobody});
    }
}

std::optional<std::size_t> Segments::takeWork(Owner owner, std::uint64_t minSlice) {
    for (std::size_t index = 0; index < segments_.size(); ++index) {
        Segment& segment = segments_[index];
        if (segment.owner == kNobody && segment.left() > 0) {
            segment.owner = owner;
            return index;
        }
    }
    const auto largest =
        std::max_element(segments_.begin(), segments_.end(),
                         [](const Segment& a, const Segment& b) { return a.left() < b.left(); });
    // No unowned segment has bytes left here, so only one being fetched can be split. With next
    // 100, end 201 and minSlice 50, its owner keeps up to 150 and the caller gets [150, 201).
    if (largest == segments_.end() || largest->left() < 2 * std::max<std::uint64_t>(minSlice, 1)) {
        return std::nullopt;
    }
    const std::uint64_t middle = largest->next + largest->left() / 2;
    const std::uint64_t end = largest->end;
    largest->end = middle;
    segments_.push_back({middle, middle, end, owner});
    return segments_.size() - 1;
}

void Segments::shareOut(int newcomers, std::uint64_t minSlice, bool spare) {
    const auto largest =
        std::max_element(segments_.begin(), segments_.end(),
                         [](const Segment& a, const Segment& b) { return a.left() < b.left(); });
    if (largest == segments_.end()) {
        return;
    }
    const int parts = newcomers + (largest->owner != kNobody ? 1 : 0) + (spare ? 1 : 0);
    const std::uint64_t left = largest->left();
    // With 100 bytes left from 0, an owner and two newcomers get [0, 33), [33, 66) and [66, 100),
    // the last taking the odd byte. A minSlice of 40 allows only two parts, of 50 each.
    const auto most =
        static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(parts, 1)),
                                                 left / std::max<std::uint64_t>(minSlice, 1)));
    if (most < 2) {
        return;
    }
    const std::uint64_t start = largest->next;
    const std::uint64_t end = largest->end;
    const std::uint64_t share = left / static_cast<std::uint64_t>(most);
    largest->end = start + share;
    for (int part = 1; part < most; ++part) {
        const std::uint64_t begin = start + share * static_cast<std::uint64_t>(part);
        const std::uint64_t partEnd = part + 1 == most ? end : begin + share;
        segments_.push_back({begin, begin, partEnd, kNobody});
    }
}

void Segments::release(std::size_t index) {
    // begin and next stay as they are, so the written bytes still count and a new owner continues
    // from next.
    segments_[index].owner = kNobody;
}

namespace {

// Segments are cut and handed out in no particular order, so the written
// parts are sorted and merged.
std::vector<ByteRange> mergedWritten(const std::vector<Segments::Segment>& segments) {
    std::vector<ByteRange> written;
    for (const auto& segment : segments) {
        if (segment.next > segment.begin) {
            written.push_back({segment.begin, segment.next});
        }
    }
    return merged(std::move(written));
}

}  // namespace

std::vector<ByteRange> merged(std::vector<ByteRange> ranges) {
    std::sort(ranges.begin(), ranges.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });
    std::vector<ByteRange> joined;
    for (const ByteRange& range : ranges) {
        // Ranges that only touch are joined too, and the max keeps a contained range from
        // shortening the one before: [0, 10), [5, 8) and [10, 20) give [0, 20).
        if (!joined.empty() && range.begin <= joined.back().end) {
            joined.back().end = std::max(joined.back().end, range.end);
        } else {
            joined.push_back(range);
        }
    }
    return joined;
}

std::uint64_t Segments::unbrokenEnd() const {
    const auto written = mergedWritten(segments_);
    const std::uint64_t start = from_;
    // Bytes before from_ have no segment, so when nothing written starts there the answer is from_
    // itself.
    return !written.empty() && written.front().begin <= start ? written.front().end : start;
}

std::vector<ByteRange> Segments::writtenAfter(std::uint64_t offset) const {
    std::vector<ByteRange> after;
    for (const ByteRange& range : mergedWritten(segments_)) {
        // A range beginning at or before offset is left out whole, even if it ends beyond it.
        if (range.begin > offset) {
            after.push_back(range);
        }
    }
    return after;
}

bool Segments::complete() const {
    return std::all_of(segments_.begin(), segments_.end(),
                       [](const Segment& segment) { return segment.left() == 0; });
}

int Segments::unownedPieces() const {
    return static_cast<int>(std::count_if(
        segments_.begin(), segments_.end(),
        [](const Segment& segment) { return segment.owner == kNobody && segment.left() > 0; }));
}

}  // namespace download
