// What each kind of request carries, as a server receives it, with every
// fact of the download at hand: the first request goes where redirects
// lead; a range from the first server carries its cookies and If-Range but
// is never led elsewhere; a mirror's range carries nothing of the first
// server's and is never led elsewhere either.
#include "request_recipe.h"

#include <gtest/gtest.h>

#include <string>

#include "address.h"
#include "curl_global.h"
#include "test_server.h"
#include "test_support.h"

namespace {

using dltest::Reply;
using dltest::Request;
using download::Audience;

constexpr const char* kValidator = "\"v1\"";

struct AudienceCase {
    const char* name;
    Audience audience;
    bool cookie;    // sends the download's cookie
    bool ifRange;   // names the version it continues
    bool followed;  // goes where a redirect leads
};

void PrintTo(const AudienceCase& row, std::ostream* out) {
    *out << row.name;
}

// The download's cookie store, holding one the server set earlier.
download::CurlShare cookieStoreWithSession() {
    download::CurlShare cookies(curl_share_init());
    curl_share_setopt(cookies.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    const download::CurlEasy setter(curl_easy_init());
    curl_easy_setopt(setter.get(), CURLOPT_SHARE, cookies.get());
    curl_easy_setopt(setter.get(), CURLOPT_COOKIELIST,
                     "127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\ts1");
    return cookies;
}

std::size_t ignoreBody(char*, std::size_t, std::size_t size, void*) {
    return size;
}

class Audiences : public testing::TestWithParam<AudienceCase> {
  protected:
    Audiences() { download::ensureCurlInitialised(); }

    download::Request made(const download::RequestRecipe& recipe, const std::string& url) {
        const download::AskedBytes bytes{100, 200};
        switch (GetParam().audience) {
            case Audience::First:
                return recipe.first({100, std::nullopt}, kValidator);
            case Audience::FirstServer:
                return recipe.fromFirstServer(url, kValidator, bytes, {});
            case Audience::Mirror:
                return recipe.fromMirror(url, guard_, bytes, {});
        }
        return {};
    }

    download::ReachGuard guard_{download::Reach::ThisMachine};
};

TEST_P(Audiences, CarryOnlyWhatTheirColumnAllows) {
    const AudienceCase& row = GetParam();
    dltest::TestServer server([](const Request& request, int) {
        if (request.target != "/file.bin") {
            return Reply{};
        }
        Reply moved;
        moved.status = 302;
        moved.reason = "Found";
        moved.headers = {{"Location", "/elsewhere.bin"}};
        return moved;
    });
    const download::CurlShare cookies = cookieStoreWithSession();
    const download::Address address = download::parseAddress(server.url("/file.bin")).address;
    const download::Options options;
    const download::RequestRecipe recipe(address, options, cookies.get(), nullptr);

    const download::Request request = made(recipe, address.url);
    ASSERT_TRUE(request);
    curl_easy_setopt(request.easy.get(), CURLOPT_WRITEFUNCTION, &ignoreBody);
    curl_easy_perform(request.easy.get());

    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().header("cookie") == "session=s1", row.cookie);
    EXPECT_EQ(requests.front().header("if-range") == kValidator, row.ifRange);
    EXPECT_EQ(requests.size() > 1, row.followed);
}

const AudienceCase kAudiences[] = {
    {"The first request continuing a version", Audience::First, true, true, true},
    {"A range from the first server", Audience::FirstServer, true, true, false},
    {"A range from a mirror", Audience::Mirror, false, false, false},
};
INSTANTIATE_TEST_SUITE_P(Table, Audiences, testing::ValuesIn(kAudiences),
                         [](const testing::TestParamInfo<AudienceCase>& row) {
                             return dltest::rowName(row.param.name);
                         });

}  // namespace
