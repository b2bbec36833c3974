// How near this machine an address leads, which decides where a server's
// mirrors may be: in every form an address takes (IPv4, IPv6, IPv4 inside
// IPv6), and as a connection's socket address.
#include "reach.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <ostream>
#include <string>

#include "test_support.h"

namespace {

using download::Reach;

struct Case {
    const char* ip;
    Reach reach;
};

void PrintTo(const Case& row, std::ostream* out) {
    *out << row.ip;
}

const Case kCases[] = {
    {"127.0.0.1", Reach::ThisMachine},
    {"127.255.255.254", Reach::ThisMachine},
    {"0.0.0.0", Reach::ThisMachine},
    {"::1", Reach::ThisMachine},
    {"::", Reach::ThisMachine},
    {"::ffff:127.0.0.2", Reach::ThisMachine},
    {"::ffff:0.0.0.0", Reach::ThisMachine},
    {"64:ff9b::7f00:1", Reach::ThisMachine},
    {"10.1.2.3", Reach::LocalNetwork},
    {"172.16.0.1", Reach::LocalNetwork},
    {"172.31.255.255", Reach::LocalNetwork},
    {"192.168.1.1", Reach::LocalNetwork},
    {"169.254.169.254", Reach::LocalNetwork},
    {"100.64.0.1", Reach::LocalNetwork},
    {"100.127.255.255", Reach::LocalNetwork},
    {"fd00::2", Reach::LocalNetwork},
    {"fc00::1", Reach::LocalNetwork},
    {"fe80::1", Reach::LocalNetwork},
    {"febf::1", Reach::LocalNetwork},
    {"::ffff:192.168.0.1", Reach::LocalNetwork},
    {"8.8.8.8", Reach::Internet},
    {"172.15.255.255", Reach::Internet},
    {"172.32.0.0", Reach::Internet},
    {"100.63.255.255", Reach::Internet},
    {"100.128.0.0", Reach::Internet},
    {"192.0.2.2", Reach::Internet},
    {"2001:4860:4860::8888", Reach::Internet},
    {"fec0::1", Reach::LocalNetwork},
    {"::ffff:8.8.8.8", Reach::Internet},
    {"64:ff9b::808:808", Reach::Internet},
    {"224.0.0.1", Reach::Nowhere},
    {"239.255.255.250", Reach::Nowhere},
    {"240.0.0.1", Reach::Nowhere},
    {"255.255.255.255", Reach::Nowhere},
    {"ff02::1", Reach::Nowhere},
    {"::7f00:1", Reach::Nowhere},
    {"", Reach::Nowhere},
    {"localhost", Reach::Nowhere},
    {"127.1", Reach::Nowhere},
};

class Reaches : public testing::TestWithParam<Case> {};

// The text form, as libcurl tells where a connection went, and the socket
// form, as a connection is about to be made, agree.
TEST_P(Reaches, OfEachAddress) {
    const Case& row = GetParam();
    EXPECT_EQ(download::reachOf(row.ip), row.reach);
    sockaddr_in ipv4{};
    sockaddr_in6 ipv6{};
    if (inet_pton(AF_INET, row.ip, &ipv4.sin_addr) == 1) {
        ipv4.sin_family = AF_INET;
        EXPECT_EQ(download::reachOf(reinterpret_cast<const sockaddr&>(ipv4), sizeof ipv4),
                  row.reach);
    } else if (inet_pton(AF_INET6, row.ip, &ipv6.sin6_addr) == 1) {
        ipv6.sin6_family = AF_INET6;
        EXPECT_EQ(download::reachOf(reinterpret_cast<const sockaddr&>(ipv6), sizeof ipv6),
                  row.reach);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Reaches, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& row) {
                             std::string name = dltest::rowName(row.param.ip);
                             return "ip_" + name + "_" + std::to_string(row.index);
                         });

// A server may name others as far from this machine as itself, or farther;
// never nearer, and never where no server can be.
TEST(Reaches, AServerNamesNoneNearerThanItself) {
    struct Rule {
        Reach first;
        Reach mirror;
        bool allowed;
    };
    const Rule rules[] = {
        {Reach::ThisMachine, Reach::ThisMachine, true},
        {Reach::ThisMachine, Reach::LocalNetwork, true},
        {Reach::ThisMachine, Reach::Internet, true},
        {Reach::ThisMachine, Reach::Nowhere, false},
        {Reach::LocalNetwork, Reach::ThisMachine, false},
        {Reach::LocalNetwork, Reach::LocalNetwork, true},
        {Reach::LocalNetwork, Reach::Internet, true},
        {Reach::Internet, Reach::ThisMachine, false},
        {Reach::Internet, Reach::LocalNetwork, false},
        {Reach::Internet, Reach::Internet, true},
        {Reach::Internet, Reach::Nowhere, false},
    };
    for (const Rule& rule : rules) {
        EXPECT_EQ(download::mayConnect(rule.first, rule.mirror), rule.allowed)
            << static_cast<int>(rule.first) << " naming " << static_cast<int>(rule.mirror);
    }
}

TEST(Reaches, AShortSocketAddressIsNone) {
    sockaddr_in6 ipv6{};
    ipv6.sin6_family = AF_INET6;
    ipv6.sin6_addr = in6addr_loopback;
    EXPECT_EQ(download::reachOf(reinterpret_cast<const sockaddr&>(ipv6), sizeof(sockaddr_in)),
              Reach::Nowhere);
}

}  // namespace
