// A write that really fails (the file size limit of the process) ends the
// download as a failure, removes the temporary file and keeps the old file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "download/download.h"
#include "test_support.h"

namespace {

const std::string kOldFile = "the old file";
constexpr rlim_t kSizeLimit = 64 * 1024;

// Runs in a forked child: a limit set here must not touch the test process.
[[noreturn]] void downloadUnderSizeLimit(const std::string& url,
                                         const std::filesystem::path& destination) {
    ::signal(SIGXFSZ, SIG_IGN);  // so write(2) fails with EFBIG instead of killing us
    const rlimit limit{kSizeLimit, kSizeLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    dltest::RecordingObserver observer;
    const auto result = download::downloadToFile(url, destination, observer);
    const bool expected = result.kind() == download::Failure::WriteFailed &&
                          result.message().find("too large") != std::string::npos;
    std::_Exit(expected ? 0 : 1 + static_cast<int>(result.kind()));
}

TEST(WriteFailure, AFileTooLargeForTheLimitFailsAndLeavesTheOldFile) {
    dltest::TempFolder folder;
    const auto source = folder / "source.bin";
    dltest::writeFile(source, dltest::patternedContent(1024 * 1024, 'w'));
    const auto destination = folder / "saved.bin";
    dltest::writeFile(destination, kOldFile);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        downloadUnderSizeLimit("file://" + source.string(), destination);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died instead of reporting the failure";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "unexpected failure kind + 1: " << WEXITSTATUS(status);
    EXPECT_EQ(dltest::readFile(destination), kOldFile);
    EXPECT_EQ(folder.names(), (std::set<std::string>{"saved.bin", "source.bin"}));
}

}  // namespace
