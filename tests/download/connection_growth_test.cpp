// How many connections a download grows to, against simulated servers whose
// speed depends on the number of connections in known ways.
#include "connection_growth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "download/download.h"
#include "test_support.h"

namespace {

using download::ConnectionGrowth;
using std::chrono::milliseconds;

constexpr double kMegabyte = 1e6;
constexpr milliseconds kWindow{100};
constexpr milliseconds kTick{5};  // how often the download's loop samples

// A server as the download sees it: bytes per second for n connections, the
// size of the bursts it sends them in (0: a steady stream), and the share of
// the time the download's thread is busy taking them in.
struct Server {
    const char* name;
    std::function<double(int)> rate;
    double burstBytes;
    double busyShare;
    int expectedMost;     // the most connections the download should reach
    int expectedSettled;  // and how many it should end with
};

// Each connection fills up its own bucket and delivers a whole burst when it
// is full; the first burst comes as soon as the connection opens, as a
// server's limit allows it.
class SimulatedDownload {
  public:
    explicit SimulatedDownload(const Server& server) : server_(server) {}

    // Runs for the given time; returns the most connections wanted at once.
    int run(milliseconds duration) {
        ConnectionGrowth growth(download::kMaxConnections, kWindow);
        int most = 1;
        for (milliseconds at{0}; at < duration; at += kTick) {
            deliver(growth.wanted());
            now_ += kTick;
            busy_ +=
                std::chrono::duration_cast<std::chrono::nanoseconds>(kTick * server_.busyShare);
            growth.sample(now_, received_, static_cast<int>(credit_.size()), busy_);
            most = std::max(most, growth.wanted());
        }
        settled_ = growth.wanted();
        return most;
    }
    int settled() const { return settled_; }

  private:
    void deliver(int connections) {
        credit_.resize(static_cast<std::size_t>(connections), server_.burstBytes);
        const double each =
            server_.rate(connections) / connections * std::chrono::duration<double>(kTick).count();
        for (double& credit : credit_) {
            credit += each;
            if (credit >= server_.burstBytes) {
                const double burst = server_.burstBytes > 0 ? server_.burstBytes : credit;
                received_ += static_cast<std::uint64_t>(burst);
                credit -= burst;
            }
        }
    }

    const Server& server_;
    ConnectionGrowth::Clock::time_point now_{};
    std::uint64_t received_ = 0;
    std::chrono::nanoseconds busy_{0};
    std::vector<double> credit_;
    int settled_ = 0;
};

void PrintTo(const Server& server, std::ostream* out) {
    *out << server.name;
}

class GrowthAgainst : public testing::TestWithParam<Server> {};

TEST_P(GrowthAgainst, OpensAsManyConnectionsAsBringSpeed) {
    SimulatedDownload simulated(GetParam());
    EXPECT_EQ(simulated.run(milliseconds(3000)), GetParam().expectedMost);
    EXPECT_EQ(simulated.settled(), GetParam().expectedSettled);
}

const Server kServers[] = {
    {"a steady limit for each connection", [](int n) { return n * 25 * kMegabyte; }, 0, 0.05, 8, 8},
    {"a limit for each connection, sent in 2 MB bursts", [](int n) { return n * 25 * kMegabyte; },
     2.1 * kMegabyte, 0.05, 8, 8},
    {"one limit for all connections", [](int) { return 100 * kMegabyte; }, 0, 0.1, 2, 1},
    {"a server where a second connection slows the first",
     [](int n) { return (n == 1 ? 100 : 80) * kMegabyte; }, 0, 0.1, 2, 1},
    {"a server where a second connection brings 0.4 of one",
     [](int n) { return (n == 1 ? 100 : 140) * kMegabyte; }, 0, 0.1, 2, 1},
    {"a server that serves three connections' worth",
     [](int n) { return std::min(n, 3) * 25 * kMegabyte; }, 0, 0.05, 8, 3},
    {"a server where each added connection brings two thirds of one",
     [](int n) { return (1 + (n - 1) * 2.0 / 3) * 25 * kMegabyte; }, 0, 0.05, 8, 8},
    {"a machine that one connection keeps busy", [](int) { return 2000 * kMegabyte; }, 0, 0.97, 1,
     1},
};

// Between one connection's end and the next one's first byte, none is
// working, as often as the machine is slow to turn: such a moment says
// nothing of the server, and the download never comes to want none.
TEST(Growth, AMomentWithoutAWorkingConnectionNeverMakesItWantNone) {
    for (const int every : {2, 3, 5}) {
        SCOPED_TRACE(every);
        ConnectionGrowth growth(download::kMaxConnections, kWindow);
        ConnectionGrowth::Clock::time_point now{};
        std::uint64_t received = 0;
        for (int tick = 0; tick < 1000; ++tick) {
            now += kTick;
            received += 64 * 1024;
            const int working = tick % every == 0 ? 0 : growth.wanted();
            growth.sample(now, received, working, std::chrono::nanoseconds(0));
            ASSERT_GE(growth.wanted(), 1) << "at tick " << tick;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, GrowthAgainst, testing::ValuesIn(kServers),
                         [](const testing::TestParamInfo<Server>& row) {
                             return dltest::rowName(row.param.name);
                         });

}  // namespace
