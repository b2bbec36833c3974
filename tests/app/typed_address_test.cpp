#include "typed_address.h"

#include <gtest/gtest.h>

namespace {

TEST(TypedAddress, IsReadAsBrowsersReadAPastedAddress) {
    const struct {
        const char* name;
        const char* typed;
        const char* url;
        bool httpsAdded;
    } rows[] = {
        {"an address is taken as it is", "http://example.org/a.iso", "http://example.org/a.iso",
         false},
        {"blanks around it are dropped", " \thttps://example.org/a.iso \n",
         "https://example.org/a.iso", false},
        {"blanks inside it stay", "http://example.org/a b.iso", "http://example.org/a b.iso",
         false},
        {"a host without a protocol is tried as https", "example.org/file.iso",
         "https://example.org/file.iso", true},
        {"a host and port without a protocol too", "localhost:8080/a", "https://localhost:8080/a",
         true},
        {"an address of an IPv6 host too", "[::1]/a", "https://[::1]/a", true},
        {"another protocol is left to be refused", "mailto:me@example.org", "mailto:me@example.org",
         false},
        {"a mistyped protocol is left to be refused", "http:/example.org/a", "http:/example.org/a",
         false},
        {"a path is not a host", "/home/me/a.iso", "/home/me/a.iso", false},
        {"nothing stays nothing", "  ", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const TypedAddress address = ReadTypedAddress(row.typed);
        EXPECT_EQ(address.url, row.url);
        EXPECT_EQ(address.httpsAdded, row.httpsAdded);
        EXPECT_EQ(HttpsNote(address, address.url).empty(), !row.httpsAdded);
    }
}

// A guessed https:// that met a plain HTTP server names the http:// address
// to type; it is never fetched unasked.
TEST(TypedAddress, APlainHttpAnswerNamesTheAddressToType) {
    const TypedAddress address = ReadTypedAddress("127.0.0.1:18080/hello.txt");
    EXPECT_EQ(HttpsNote(address, address.url, true),
              "The address names no protocol, so it was tried as "
              "https://127.0.0.1:18080/hello.txt; to fetch it without encryption, type "
              "http://127.0.0.1:18080/hello.txt.");
    EXPECT_TRUE(HttpsNote(ReadTypedAddress("https://a.org/f"), "https://a.org/f", true).empty())
        << "a protocol typed by the person is theirs";
}

// A password typed in the address does not stay readable in the URL field.
TEST(TypedAddress, APasswordIsHiddenAndNothingElse) {
    const std::string dots = "\u2022\u2022\u2022\u2022\u2022\u2022";
    const struct {
        const char* typed;
        std::string shown;
    } cases[] = {
        {"https://ann:s3cret@example.org/f.iso", "https://ann:" + dots + "@example.org/f.iso"},
        {"https://ann:a:b@c@example.org:8443", "https://ann:" + dots + "@example.org:8443"},
        {"ftp://ann@example.org/f", "ftp://ann@example.org/f"},
        {"https://ann:@example.org/f", "https://ann:@example.org/f"},
        {"https://example.org/a:b@c", "https://example.org/a:b@c"},
        {"https://example.org:443/f", "https://example.org:443/f"},
        {"http://www.", "http://www."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(WithPasswordHidden(c.typed), c.shown);
    }
}

}  // namespace
