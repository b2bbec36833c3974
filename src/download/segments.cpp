#include "segments.h"

#include <algorithm>

namespace download {

Segments::Segments(std::uint64_t from, std::uint64_t total) : total_(total), received_(from) {
    segments_.push_back({from, from, std::max(from, total), kFirst});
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
    if (largest == segments_.end() || largest->left() < 2 * std::max<std::uint64_t>(minSlice, 1)) {
        return std::nullopt;
    }
    const std::uint64_t middle = largest->next + largest->left() / 2;
    const std::uint64_t end = largest->end;
    largest->end = middle;
    segments_.push_back({middle, middle, end, owner});
    return segments_.size() - 1;
}

void Segments::release(std::size_t index) {
    segments_[index].owner = kNobody;
}

bool Segments::extendFirst() {
    Segment& first = segments_[0];
    for (Segment& segment : segments_) {
        if (segment.owner == kNobody && segment.begin == first.end &&
            segment.next == segment.begin && segment.left() > 0) {
            first.end = segment.end;
            segment.end = segment.begin;  // now empty, and so done
            return true;
        }
    }
    return false;
}

void Segments::collapseIntoFirst() {
    segments_[0].end = total_;
    segments_[0].owner = kFirst;
    for (std::size_t index = 1; index < segments_.size(); ++index) {
        segments_[index] = {segments_[index].begin, segments_[index].begin, segments_[index].begin,
                            kNobody};
    }
    received_ = segments_[0].next;
}

std::uint64_t Segments::unbrokenEnd() const {
    std::vector<const Segment*> byBegin;
    for (const Segment& segment : segments_) {
        byBegin.push_back(&segment);
    }
    std::sort(byBegin.begin(), byBegin.end(),
              [](const Segment* a, const Segment* b) { return a->begin < b->begin; });
    std::uint64_t end = segments_[0].begin;
    for (const Segment* segment : byBegin) {
        if (segment->begin == segment->end) {
            continue;  // emptied: the one before it took it over
        }
        if (segment->begin != end || segment->next < segment->end) {
            return segment->begin == end ? segment->next : end;
        }
        end = segment->end;
    }
    return end;
}

bool Segments::complete() const {
    return std::all_of(segments_.begin(), segments_.end(),
                       [](const Segment& segment) { return segment.left() == 0; });
}

bool Segments::hasUnownedWork() const {
    return std::any_of(segments_.begin(), segments_.end(), [](const Segment& segment) {
        return segment.owner == kNobody && segment.left() > 0;
    });
}

}  // namespace download
