// How the file is shared out among connections: halves of the largest open
// range, never below the smallest slice, given-back ranges first.
#include "segments.h"

#include <gtest/gtest.h>

namespace {

using download::Segments;

constexpr std::uint64_t kOpen = UINT64_MAX;  // a request for the rest of the file

TEST(Segments, AConnectionTakesTheUpperHalfOfTheLargestOpenRange) {
    Segments segments(100, 1100);    // bytes 0-99 were saved before
    segments.takeAt(0, 100, kOpen);  // the first connection's request began there
    const auto second = segments.takeWork(1, 100);
    ASSERT_TRUE(second);
    EXPECT_EQ(segments[0].end, 600u);
    EXPECT_EQ(segments[*second].begin, 600u);
    EXPECT_EQ(segments[*second].end, 1100u);

    segments.wrote(0, 400);  // the first connection is at 500, 100 left
    const auto third = segments.takeWork(2, 100);
    ASSERT_TRUE(third);
    EXPECT_EQ(segments[*third].begin, 850u) << "the second one's range was the largest";
    EXPECT_EQ(segments[*second].end, 850u);
    EXPECT_EQ(segments.received(), 500u);
}

TEST(Segments, NoSliceSmallerThanTheSmallest) {
    Segments segments(0, 300);
    segments.takeAt(0, 0, kOpen);
    EXPECT_FALSE(segments.takeWork(1, 151)) << "halves of 150 are below 151";
    EXPECT_TRUE(segments.takeWork(1, 150));
}

TEST(Segments, AGivenBackRangeIsTakenBeforeAnyIsCut) {
    Segments segments(0, 1000);
    segments.takeAt(0, 0, kOpen);
    const auto second = *segments.takeWork(1, 10);
    segments.wrote(second, 100);  // 500-599 written, then the connection was lost
    segments.release(second);
    EXPECT_EQ(segments.unownedPieces(), 1);
    const auto third = segments.takeWork(2, 10);
    ASSERT_EQ(third, second);
    EXPECT_EQ(segments[*third].next, 600u) << "what was written stays written";
}

// Connections opened together each get an equal share and ask for exactly
// it, so that no answer is cut short later.
TEST(Segments, SharingOutGivesEqualSharesThatCoverTheRest) {
    Segments segments(0, 1000);
    segments.takeAt(0, 0, kOpen);
    segments.wrote(0, 200);
    segments.shareOut(3, 10);
    EXPECT_EQ(segments[0].end, 400u) << "the first keeps the first share of what is left";
    std::uint64_t covered = 400;
    for (Segments::Owner owner = 1; owner <= 3; ++owner) {
        const auto share = segments.takeWork(owner, 10);
        ASSERT_TRUE(share.has_value());
        EXPECT_EQ(segments[*share].begin, covered);
        EXPECT_EQ(segments[*share].left(), 200u);
        covered = segments[*share].end;
    }
    EXPECT_EQ(covered, 1000u);
    EXPECT_EQ(segments.unownedPieces(), 0);

    Segments small(0, 1000);
    small.takeAt(0, 0, kOpen);
    small.shareOut(7, 300);
    EXPECT_EQ(small[0].end, 333u) << "no share smaller than the smallest slice";
}

// A first request that asked for its own range only leaves the rest to
// others from the start, and sharing out then cuts that rest.
TEST(Segments, AFirstRequestForItsOwnRangeLeavesTheRestToOthers) {
    Segments segments(0, 1000, {{800, 1000}});
    EXPECT_EQ(segments.takeAt(0, 0, 100), 0u);
    EXPECT_EQ(segments[0].end, 100u);
    EXPECT_EQ(segments.unownedPieces(), 1) << "100-799; 800-999 is written";
    segments.shareOut(3, 10);
    EXPECT_EQ(segments[0].end, 100u) << "the first request's range stays as asked";
    EXPECT_EQ(segments.unownedPieces(), 3);
    std::uint64_t covered = 100;
    for (Segments::Owner owner = 1; owner <= 3; ++owner) {
        const auto share = *segments.takeWork(owner, 10);
        EXPECT_EQ(segments[share].begin, covered);
        covered = segments[share].end;
    }
    EXPECT_EQ(covered, 800u);
}

// A retry or a kept part carries the ranges written after the unbroken
// start: they stay written, and only the gaps are work.
TEST(Segments, RangesWrittenBeforeStayWrittenAndOnlyTheGapsAreWork) {
    Segments segments(100, 1000, {{300, 400}, {600, 1000}});
    segments.takeAt(0, 100, kOpen);
    EXPECT_EQ(segments[0].end, 300u) << "the first connection stops where written bytes begin";
    EXPECT_EQ(segments.received(), 600u);
    EXPECT_EQ(segments.writtenAfter(100),
              (std::vector<download::ByteRange>{{300, 400}, {600, 1000}}));
    segments.wrote(0, 200);
    EXPECT_EQ(segments.unbrokenEnd(), 400u);
    const auto gap = segments.takeWork(1, 10);
    ASSERT_TRUE(gap.has_value());
    EXPECT_EQ(segments[*gap].begin, 400u);
    EXPECT_EQ(segments[*gap].end, 600u);
    segments.wrote(*gap, 200);
    EXPECT_TRUE(segments.complete());
    EXPECT_EQ(segments.received(), 1000u);
    EXPECT_EQ(segments.unbrokenEnd(), 1000u);
}

// What a retry may resume from: the written bytes that run on without a gap
// from the start, across finished ranges and past emptied ones.
TEST(Segments, TheUnbrokenPartRunsAcrossFinishedRanges) {
    Segments segments(100, 1100);
    segments.takeAt(0, 100, kOpen);
    const auto second = *segments.takeWork(1, 10);  // 600-1099
    EXPECT_EQ(segments.unbrokenEnd(), 100u);
    segments.wrote(second, 100);
    EXPECT_EQ(segments.unbrokenEnd(), 100u) << "a gap before the second's bytes";
    segments.wrote(0, 500);
    EXPECT_EQ(segments.unbrokenEnd(), 700u) << "the first range is whole, the second begun";
    segments.wrote(second, 400);
    EXPECT_EQ(segments.unbrokenEnd(), 1100u);
}

}  // namespace
