// The judgement of an answer against what its request asked, case by case:
// only the file, or exactly the rest of the version asked for, is written.
#include "answer.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

using download::AnswerAsked;
using download::AnswerSeen;
using download::ContentRange;
using Verdict = download::Judgement::Verdict;

constexpr std::uint64_t kSize = 1000;

AnswerSeen seen(long status, std::optional<ContentRange> range = std::nullopt,
                std::string etag = "\"v1\"") {
    AnswerSeen answer;
    answer.status = status;
    answer.http = true;
    answer.range = range;
    answer.etag = std::move(etag);
    answer.length = range ? range->length() : kSize;
    return answer;
}

AnswerSeen announcing(std::uint64_t length, AnswerSeen answer) {
    answer.length = length;
    return answer;
}

AnswerAsked firstSlice() {  // a new download's first request, for a slice of its own
    AnswerAsked asked;
    asked.last = 99;
    asked.ranged = true;
    return asked;
}

AnswerAsked resumed() {  // the rest after 400 saved bytes of version v1
    AnswerAsked asked;
    asked.from = 400;
    asked.ranged = true;
    asked.total = kSize;
    asked.validator = "\"v1\"";
    return asked;
}

AnswerAsked proven() {  // an extra connection's exact range of version v1
    AnswerAsked asked = resumed();
    asked.last = 599;
    asked.proven = true;
    return asked;
}

struct Case {
    const char* name;
    AnswerAsked asked;
    AnswerSeen seen;
    Verdict verdict;
    std::uint64_t end;  // where the body may be written up to
};

const Case kCases[] = {
    {"a plain 200 is the whole file", {}, seen(200), Verdict::Whole, kSize},
    {"a 200 to a resumed request is the whole file, from its start", resumed(), seen(200),
     Verdict::Whole, kSize},
    {"the first slice as asked", firstSlice(), seen(206, ContentRange{0, 99, kSize}),
     Verdict::Range, 100},
    {"a first request may be given more than it asked", firstSlice(),
     seen(206, ContentRange{0, kSize - 1, kSize}), Verdict::Range, kSize},
    {"a first slice of a file with no validator is of no use", firstSlice(),
     seen(206, ContentRange{0, 99, kSize}, ""), Verdict::WholeFileInstead, download::kOpenEnd},
    {"a first slice announced shorter than its range is refused", firstSlice(),
     announcing(0, seen(206, ContentRange{0, 99, kSize})), Verdict::Refused, download::kOpenEnd},
    {"a first slice announced longer than its range is refused", firstSlice(),
     announcing(kSize, seen(206, ContentRange{0, 99, kSize})), Verdict::Refused,
     download::kOpenEnd},
    {"a first slice of an empty file asks for the whole of it", firstSlice(), seen(416),
     Verdict::WholeFileInstead, download::kOpenEnd},
    {"the rest of the same version", resumed(), seen(206, ContentRange{400, kSize - 1, kSize}),
     Verdict::Range, kSize},
    {"the rest from elsewhere would shift bytes", resumed(),
     seen(206, ContentRange{300, kSize - 1, kSize}), Verdict::Refused, download::kOpenEnd},
    {"the rest of another version starts over", resumed(),
     seen(206, ContentRange{400, kSize - 1, kSize}, "\"v2\""), Verdict::StartOver,
     download::kOpenEnd},
    {"the rest of a file of another length starts over", resumed(),
     seen(206, ContentRange{400, 1999, 2000}), Verdict::StartOver, download::kOpenEnd},
    {"an error page is never the file", {}, seen(404), Verdict::Refused, download::kOpenEnd},
    {"an extra connection's exact range", proven(), seen(206, ContentRange{400, 599, kSize}),
     Verdict::Range, 600},
    {"an extra connection given more than its range", proven(),
     seen(206, ContentRange{400, 799, kSize}), Verdict::Refused, download::kOpenEnd},
    {"an extra connection's answer must name the version", proven(),
     seen(206, ContentRange{400, 599, kSize}, ""), Verdict::Refused, download::kOpenEnd},
    {"an extra connection's range announced shorter than it is refused", proven(),
     announcing(199, seen(206, ContentRange{400, 599, kSize})), Verdict::Refused,
     download::kOpenEnd},
    {"an extra connection's whole file is refused", proven(), seen(200), Verdict::Refused,
     download::kOpenEnd},
};

void PrintTo(const Case& row, std::ostream* out) {
    *out << row.name;
}

class Answers : public testing::TestWithParam<Case> {};

TEST_P(Answers, AreJudgedAgainstWhatWasAsked) {
    const auto judgement = download::judgeAnswer(GetParam().asked, GetParam().seen);
    EXPECT_EQ(judgement.verdict, GetParam().verdict);
    EXPECT_EQ(judgement.end, GetParam().end);
}

INSTANTIATE_TEST_SUITE_P(Table, Answers, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& row) {
                             return dltest::rowName(row.param.name);
                         });

// Every byte already there: a 416 naming exactly the file's length proves it
// whole; any other length is a failure, never a success.
TEST(AllThere, OnlyTheExactLengthProvesTheFileWhole) {
    AnswerAsked asked = resumed();
    asked.from = kSize;
    AnswerSeen refusal = seen(416);
    refusal.unsatisfiedTotal = kSize;
    EXPECT_EQ(download::judgeAnswer(asked, refusal).verdict, Verdict::AllThere);
    refusal.unsatisfiedTotal = kSize + 1;
    EXPECT_EQ(download::judgeAnswer(asked, refusal).verdict, Verdict::Refused);
}

}  // namespace
