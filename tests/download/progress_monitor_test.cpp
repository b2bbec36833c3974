// What the window reads from a ProgressMonitor while another thread downloads.
#include "download/progress_monitor.h"

#include <gtest/gtest.h>

namespace {

using download::Phase;
using download::ProgressMonitor;

TEST(ProgressMonitor, StatusSentenceFollowsThePhase) {
    ProgressMonitor monitor;
    EXPECT_EQ(monitor.sample().status, "Connecting...");

    monitor.phase(Phase::Receiving, nullptr);
    monitor.progress(1000, 4000);
    auto snapshot = monitor.sample();
    EXPECT_EQ(snapshot.status, "Receiving...");
    EXPECT_EQ(snapshot.received, 1000u);
    EXPECT_EQ(snapshot.total, 4000u);

    monitor.connections(4);
    EXPECT_EQ(monitor.sample().status, "Receiving over 4 connections...");
    monitor.connections(1);
    EXPECT_EQ(monitor.sample().status, "Receiving...");

    const download::RetryNotice notice{2, 5, "Connection lost", std::chrono::seconds(4)};
    monitor.phase(Phase::Retrying, &notice);
    snapshot = monitor.sample();
    EXPECT_EQ(snapshot.phase, Phase::Retrying);
    EXPECT_EQ(snapshot.status, "Connection lost; trying again in 4 s (2 of 5)");

    monitor.phase(Phase::Connecting, nullptr);
    monitor.progress(0, std::nullopt);
    snapshot = monitor.sample();
    EXPECT_EQ(snapshot.status, "Connecting...");
    EXPECT_FALSE(snapshot.total.has_value());
    EXPECT_EQ(snapshot.bytesPerSecond, 0) << "a download that started over has no rate yet";
}

}  // namespace
