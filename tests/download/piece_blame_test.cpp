// Who is blamed for the pieces of a file that fail their hashes: those who
// sent bytes of them, less those that a whole piece of their own cleared.
#include "piece_blame.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using download::ByteRange;
using download::Carried;

struct Case {
    const char* name;
    std::vector<ByteRange> bad;
    std::vector<Carried> carried;  // "" is the first server
    std::vector<std::string> blamed;
    bool sure;
};

void PrintTo(const Case& row, std::ostream* out) {
    *out << row.name;
}

// A file of 40 bytes in pieces of 10.
const Case kCases[] = {
    {"a mirror alone sent the bad piece",
     {{10, 20}},
     {{{0, 10}, ""}, {{10, 40}, "m"}},
     {"m"},
     true},
    {"a piece shared by two, one cleared by a piece of its own",
     {{10, 20}},
     {{{0, 15}, ""}, {{15, 20}, "m"}, {{20, 40}, "n"}},
     {"m"},
     true},
    {"a piece shared by two, neither cleared",
     {{10, 20}},
     {{{10, 15}, ""}, {{15, 20}, "m"}, {{0, 10}, "n"}, {{20, 40}, "n"}},
     {"first", "m"},
     false},
    {"a range that holds only part of a piece makes none bad",
     {{5, 15}},
     {{{0, 40}, "m"}},
     {},
     false},
};

class Blame : public testing::TestWithParam<Case> {};

TEST_P(Blame, FallsOnTheSendersOfBadPieces) {
    const Case& row = GetParam();
    const auto blame = download::blameForBadPieces(row.bad, row.carried, 10, 40, "first");
    EXPECT_EQ(blame.servers, row.blamed);
    EXPECT_EQ(blame.sure, row.sure);
}

INSTANTIATE_TEST_SUITE_P(Table, Blame, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& row) {
                             return dltest::rowName(row.param.name);
                         });

}  // namespace
