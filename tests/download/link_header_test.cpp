// Other copies of a file, as a server's Link header lists them: only
// absolute http and https addresses of the duplicate relation, without a
// login, whatever else the header holds.
#include "link_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

using download::Duplicate;

struct Case {
    const char* name;
    const char* header;
    std::vector<std::string> addresses;
};

const Case kCases[] = {
    {"two duplicates with their priorities",
     "<https://m1.example/f.iso>; rel=duplicate; pri=1; geo=de, "
     "<https://m2.example/f.iso>; rel=\"duplicate\"; pri=2",
     {"https://m1.example/f.iso", "https://m2.example/f.iso"}},
    {"other relations are not copies",
     "<https://m.example/f.iso.meta4>; rel=describedby; type=\"application/metalink4+xml\"",
     {}},
    {"a list of relations that holds duplicate",
     "<https://m.example/f.iso>; REL=\"alternate Duplicate\"",
     {"https://m.example/f.iso"}},
    {"a relative, an ftp and a login-carrying target are left out",
     "</f.iso>; rel=duplicate, <ftp://m.example/f.iso>; rel=duplicate, "
     "<https://user:secret@m.example/f.iso>; rel=duplicate",
     {}},
    {"a comma inside a target or a quoted value does not split a link",
     "<https://m.example/a,b.iso>; title=\"one, two\"; rel=duplicate",
     {"https://m.example/a,b.iso"}},
    {"a malformed part hides nothing after it",
     "garbage; rel=duplicate, <https://n.example/f.iso>; rel=duplicate",
     {"https://n.example/f.iso"}},
    {"blanks or control characters in a target leave it out",
     "<https://m.example/f .iso>; rel=duplicate, <https://n.example/f.iso>; rel=duplicate",
     {"https://n.example/f.iso"}},
};

void PrintTo(const Case& row, std::ostream* out) {
    *out << row.name;
}

class Links : public testing::TestWithParam<Case> {};

TEST_P(Links, NameOnlyUsableCopies) {
    std::vector<std::string> addresses;
    for (const Duplicate& duplicate : download::parseDuplicates(GetParam().header)) {
        addresses.push_back(duplicate.address);
    }
    EXPECT_EQ(addresses, GetParam().addresses);
}

INSTANTIATE_TEST_SUITE_P(Table, Links, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& row) {
                             return dltest::rowName(row.param.name);
                         });

TEST(Links, CarryPriorityAndPlace) {
    const auto duplicates = download::parseDuplicates(
        "<https://m1.example/f>; rel=duplicate; pri=3; geo=DE, "
        "<https://m2.example/f>; rel=duplicate; pri=0; geo=europe");
    ASSERT_EQ(duplicates.size(), 2u);
    EXPECT_EQ(duplicates[0].priority, 3);
    EXPECT_EQ(duplicates[0].geo, "de");
    EXPECT_EQ(duplicates[1].priority, Duplicate::kLowestPriority) << "pri is 1 to 999999";
    EXPECT_EQ(duplicates[1].geo, "") << "a country code has two letters";
}

}  // namespace
