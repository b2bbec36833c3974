// Numbers and words a server sends, at their extremes: nothing overflows and
// nothing reaches a message unfiltered.
#include "header_values.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "content_disposition.h"
#include "download/download.h"
#include "login_challenge.h"
#include "test_support.h"
#include "text.h"

namespace {

using download::ContentRange;
using std::chrono::milliseconds;

// The largest complete length taken is 9223372036854775807, the maximum of a signed 64-bit number;
// one more is refused, and so is 18446744073709551616, which no longer fits in 64 bits unsigned.
// The last byte must lie below the complete length, so 0-99 fits a file of 100 bytes but not one
// of 99. A length of * is accepted and leaves the complete length empty.
TEST(ContentRangeHeader, TakesOnlyRangesThatFitTheirFile) {
    const struct {
        const char* text;
        std::optional<ContentRange> parsed;
    } cases[] = {
        {"bytes 0-99/100", ContentRange{0, 99, 100}},
        {"bytes 50-99/*", ContentRange{50, 99, std::nullopt}},
        {"bytes 0-9223372036854775806/9223372036854775807",
         ContentRange{0, 9223372036854775806u, 9223372036854775807u}},
        {"bytes 0-9223372036854775807/9223372036854775808", std::nullopt},
        {"bytes 0-18446744073709551615/18446744073709551616", std::nullopt},
        {"bytes 0-99/99", std::nullopt},
        {"bytes 99-0/100", std::nullopt},
        {"bytes -5-99/100", std::nullopt},
        {"bytes 0-99/100x", std::nullopt},
        {"bytes 0 -99/100", std::nullopt},
        {"items 0-99/100", std::nullopt},
        {"bytes */100", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = download::parseContentRange(c.text);
        // Fatal, because the comparisons below read the expected value, which must be there
        // whenever a range was parsed.
        ASSERT_EQ(parsed.has_value(), c.parsed.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->first, c.parsed->first);
            EXPECT_EQ(parsed->last, c.parsed->last);
            EXPECT_EQ(parsed->complete, c.parsed->complete);
            // Both ends are inclusive: 50-99 is 99 - 50 + 1 = 50 bytes.
            EXPECT_EQ(parsed->length(), c.parsed->last - c.parsed->first + 1);
        }
    }
}

TEST(ContentRangeHeader, AnUnsatisfiedRangeGivesOnlyTheFilesLength) {
    const struct {
        const char* text;
        std::optional<std::uint64_t> length;
    } cases[] = {
        {"bytes */300000", 300000},       {"bytes */0", 0},
        {"bytes */300000 ", 300000},      {"bytes */9223372036854775808", std::nullopt},
        {"bytes 0-99/100", std::nullopt}, {"bytes */", std::nullopt},
        {"bytes */-1", std::nullopt},     {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(download::parseUnsatisfiedRange(c.text), c.length);
    }
}

// Sizes in messages count in 1024s and say so, as the progress window does.
TEST(Sizes, CountIn1024sAndSaySo) {
    // Below 1024 the count is exact, with a singular for 1; from 1024 on there is one decimal.
    // 1536 MiB is 1.5 times 1024 MiB, hence 1.5 GiB. The last row needs its ull, since shifting a
    // 32-bit int by 40 is undefined.
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {1023, "1023 bytes"},
        {1024, "1.0 KiB"},
        {20 * 1024 * 1024, "20.0 MiB"},
        {1536ull * 1024 * 1024, "1.5 GiB"},
        {3ull << 40, "3.0 TiB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(download::describeSize(c.bytes), c.text) << c.bytes;
    }
}

// A program with windows takes the desktop's locale for numbers, where a
// German one writes 1,5 for 1.5; messages and the progress window read
// alike in every locale. The locale is built here, as few machines have it.
TEST(Sizes, ReadAlikeWhereTheLocaleWritesACommaForThePoint) {
    dltest::TempFolder locales;
    // The output folder carries the same name that setlocale() is given below, because the C
    // library looks for that name under LOCPATH.
    const std::string build =
        "localedef -i de_DE -f UTF-8 '" + (locales / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(build.c_str()) != 0) {
        GTEST_SKIP() << "no localedef, or no German locale source, to build one with";
    }
    // Copied into a string, since a later setlocale() call may overwrite the text the returned
    // pointer refers to.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    ::setenv("LOCPATH", locales.path().c_str(), 1);
    // Only remembered here and asserted after the clean-up: a fatal failure at this point would
    // leave the changed locale and LOCPATH to the tests that follow in this process.
    const bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    const std::string size = download::describeSize(1536ull * 1024 * 1024);
    std::setlocale(LC_NUMERIC, before.c_str());
    ::unsetenv("LOCPATH");
    // Without the German locale the size would read 1.5 anyway and the next check would prove
    // nothing.
    ASSERT_TRUE(german);
    EXPECT_EQ(size, "1.5 GiB");
}

// A server's wait is given in seconds, so 59 becomes 59000 ms, and zero or a negative number gives
// no wait at all. The back-off doubles once per step: 1000 ms after 4 doublings is 16000 ms. The
// extreme inputs would overflow if multiplied first and compared with the cap afterwards; they
// must end exactly at the cap.
TEST(Waits, NeverExceedTheirCap) {
    const milliseconds cap(60000);
    EXPECT_EQ(download::retryAfterWait(INT64_MAX, cap), cap);
    EXPECT_EQ(download::retryAfterWait(INT64_MIN, cap), std::nullopt);
    EXPECT_EQ(download::retryAfterWait(0, cap), std::nullopt);
    EXPECT_EQ(download::retryAfterWait(59, cap), milliseconds(59000));
    EXPECT_EQ(download::backOffWait(milliseconds(1000), 4, cap), milliseconds(16000));
    EXPECT_EQ(download::backOffWait(milliseconds(1000), INT32_MAX, cap), cap);
    EXPECT_EQ(download::backOffWait(milliseconds::max() / 2, 3, milliseconds::max()),
              milliseconds::max());
}

// Blank text gives an empty string without quotes. Only the control characters themselves go, so
// the harmless "[31m" of an escape sequence stays readable. The bidirectional row splits its
// literal because the d, e and f of "def" are hexadecimal digits and would be read as part of the
// \xAE before them.
TEST(ServerWords, AreQuotedCleanAndShort) {
    const struct {
        const char* name;
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain words are quoted", "Not Found", "\"Not Found\""},
        {"nothing gives nothing", "  ", ""},
        {"terminal escapes lose their escape character", "a\x1B[31mb\x07", "\"a[31mb\""},
        {"bidirectional overrides are removed",
         "abc\xE2\x80\xAE"
         "def",
         "\"abcdef\""},
        {"invalid UTF-8 is replaced", "caf\xE9", "\"caf\xEF\xBF\xBD\""},
        {"long text is cut at 100 characters", std::string(150, 'w'),
         "\"" + std::string(100, 'w') + "...\""},
        {"the cut counts characters, not bytes", std::string(60, 'a') + std::string(30, 'x'),
         "\"" + std::string(60, 'a') + std::string(30, 'x') + "\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(download::serverWords(c.text), c.shown);
    }
    // Each accented letter is one character in two bytes. Of 120 letters, 100 are kept, which is
    // 200 bytes; a cut at 100 bytes would keep only 50 letters.
    std::string accents;
    for (int i = 0; i < 120; ++i) {
        accents += "\xC3\xA9";
    }
    std::string kept;
    for (int i = 0; i < 100; ++i) {
        kept += "\xC3\xA9";
    }
    EXPECT_EQ(download::serverWords(accents), "\"" + kept + "...\"");
}

// The encoded filename* wins over filename whichever comes first, but one in an unsupported
// character set, here KOI8-R, yields to the plain name. Latin-1 is converted, so %E9 becomes the
// two UTF-8 bytes C3 A9. A malformed escape such as %ZZ stays as written, and an empty name counts
// as none.
TEST(ContentDisposition, GivesTheNameTheServerMeant) {
    const struct {
        const char* header;
        std::optional<std::string> name;
    } cases[] = {
        {"attachment; filename=\"report.pdf\"", "report.pdf"},
        {"attachment; filename=plain.txt", "plain.txt"},
        {"attachment;filename=plain.txt ; size=3", "plain.txt"},
        {"attachment; FILENAME=\"upper.txt\"", "upper.txt"},
        {R"(attachment; filename="a \"quoted\" name; with semicolon.txt")",
         "a \"quoted\" name; with semicolon.txt"},
        {"attachment; filename*=UTF-8''na%C3%AFve%20file.txt", "na\xC3\xAFve file.txt"},
        {"attachment; filename*=utf-8'en'x.txt; filename=\"y.txt\"", "x.txt"},
        {"attachment; filename=\"fallback.txt\"; filename*=UTF-8''r%C3%A9sum%C3%A9.pdf",
         "r\xC3\xA9sum\xC3\xA9.pdf"},
        {"attachment; filename*=ISO-8859-1''caf%E9.txt", "caf\xC3\xA9.txt"},
        {"attachment; filename*=KOI8-R''x.txt; filename=\"known.txt\"", "known.txt"},
        {"attachment; filename*=UTF-8''bad%ZZ", "bad%ZZ"},
        {"inline; filename=\"shown.txt\"", "shown.txt"},
        {"attachment", std::nullopt},
        {"attachment; filename=\"\"", std::nullopt},
        {"attachment; filename", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        // Compares the optionals whole, so an empty name would not pass for a missing one.
        EXPECT_EQ(download::dispositionFileName(c.header), c.name);
    }
}

// The login a 401 or a 407 asks for, read from the list of challenges a
// server may send in one field or several.
TEST(LoginChallenges, AreAnsweredOnlyWhereAUserNameAndPasswordDo) {
    // A comma inside quotes, as in the nonce "n, 1", does not end a challenge. The scheme comes
    // back spelled as the server sent it, a missing realm is empty, and an unclosed quote runs to
    // the end of the field.
    const struct {
        const char* name;
        const char* field;
        const char* scheme;  // nullptr: none answerable
        const char* realm;
    } cases[] = {
        {"Basic", "Basic realm=\"Team files\"", "Basic", "Team files"},
        {"Digest with its parameters", "Digest nonce=\"n, 1\", realm=files, qop=\"auth\"", "Digest",
         "files"},
        {"the first answerable of several", "Bearer realm=\"api\", Basic realm=\"web\"", "Basic",
         "web"},
        {"a token68 before it", "Negotiate YII/A==, Digest realm=\"d\"", "Digest", "d"},
        {"escapes in a quoted realm", "Basic realm=\"say \\\"hi\\\"\"", "Basic", "say \"hi\""},
        {"a scheme in any case, no realm", "basic", "basic", ""},
        {"only what a login cannot answer", "Bearer realm=\"api\", Negotiate", nullptr, ""},
        {"nothing", "", nullptr, ""},
        {"an unclosed quote", "Basic realm=\"open", "Basic", "open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto challenge = download::answerableChallenge(c.field);
        // Fatal, so that a null scheme is never compared with a string below. The realm of such a
        // row is not looked at.
        ASSERT_EQ(challenge.has_value(), c.scheme != nullptr);
        if (challenge) {
            EXPECT_EQ(challenge->scheme, c.scheme);
            EXPECT_EQ(challenge->realm, c.realm);
        }
    }
}

}  // namespace
