// What the person hears when the destination's folder refuses the file: a
// disk that can only be read, a full disk, a missing permission and a folder
// of another user, each as what it is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "download/download.h"
#include "file_refusal.h"
#include "test_server.h"
#include "test_support.h"
#include "unique_fd.h"

namespace {

namespace fs = std::filesystem;
using download::Failure;

// A folder of the person's own, one of nobody's, and one of nobody's that
// everybody may write in, each with a descriptor as the engine holds it.
class FolderRefusal : public testing::Test {
  protected:
    void SetUp() override {
        for (const fs::path& made : {own(), nobodys(), shared()}) {
            fs::create_directory(made);
        }
        fs::permissions(shared(), fs::perms::all);
        othersAreReal_ = ::geteuid() == 0 &&
                         ::chown(nobodys().c_str(), dltest::kNobody, dltest::kNobody) == 0 &&
                         ::chown(shared().c_str(), dltest::kNobody, dltest::kNobody) == 0;
    }

    fs::path own() const { return folder / "mine"; }
    fs::path nobodys() const { return folder / "nobodys"; }
    fs::path shared() const { return folder / "shared"; }
    bool othersAreReal() const { return othersAreReal_; }

    dltest::TempFolder folder;

  private:
    bool othersAreReal_ = false;
};

TEST_F(FolderRefusal, EachErrorIsToldAsWhatItIs) {
    struct Row {
        const char* name;
        int error;
        fs::path at;
        Failure kind;
        std::string told;
    };
    const std::string mine = own().string();
    const Row rows[] = {
        {"a disk mounted read-only", EROFS, own(), Failure::ReadOnlyDisk,
         "The disk holding the folder " + mine + " can only be read (it is mounted read-only)."},
        {"a full disk", ENOSPC, own(), Failure::DiskFull,
         "The disk holding the folder " + mine + " is full."},
        {"a disk quota used up", EDQUOT, own(), Failure::DiskFull,
         "Your share of the disk holding the folder " + mine +
             " is used up (your disk quota is reached)."},
        {"no permission in a folder of the person's own", EACCES, own(), Failure::NotAllowedToWrite,
         "You are not allowed to write in the folder " + mine + "."},
        {"an operation not permitted", EPERM, own(), Failure::NotAllowedToWrite,
         "You are not allowed to write in the folder " + mine + "."},
        {"no permission in a folder of another user", EACCES, nobodys(), Failure::NotAllowedToWrite,
         "The folder " + nobodys().string() +
             " belongs to another user (nobody), and you are not allowed to write in it."},
        {"no permission in another user's folder that others may write", EACCES, shared(),
         Failure::NotAllowedToWrite,
         "You are not allowed to write in the folder " + shared().string() + "."},
        {"a file too large for the folder", EFBIG, own(), Failure::WriteFailed,
         "The file became too large for the folder " + mine + "."},
        {"any other error in the system's words", EIO, own(), Failure::WriteFailed,
         "Writing to " + mine + "/a.bin failed: Input/output error."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.at != own() && !othersAreReal()) {
            continue;  // only root can give a folder to another user
        }
        const download::UniqueFd fd(::open(row.at.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(fd);
        const auto result = download::resultOf(
            download::fileRefused(row.error, fd.get(), row.at.string(), row.at / "a.bin"));
        EXPECT_EQ(result.kind(), row.kind) << result.message();
        EXPECT_EQ(result.message(), row.told);
    }
}

// A folder that refuses new files is told before anything is fetched: a
// folder of another user, and one of the person's own without the right to
// write in it. Root may write anywhere, so as root the download runs as
// nobody.
TEST_F(FolderRefusal, AFolderWithoutTheRightToWriteIsToldBeforeConnecting) {
    const auto tryIn = [](const fs::path& target) {
        dltest::TestServer server([](const dltest::Request&, int) {
            dltest::Reply reply;
            reply.body = "the file";
            return reply;
        });
        dltest::RecordingObserver observer;
        const auto result =
            download::downloadToFile(server.url("/a.bin"), target / "a.bin", observer);
        return std::to_string(static_cast<int>(result.kind())) + " " +
               std::to_string(server.requests().size()) + " " + result.message();
    };
    const auto told = [](Failure kind, const std::string& message) {
        return std::to_string(static_cast<int>(kind)) + " 0 " + message;
    };
    // Readable by all, so that what is refused is the new file alone.
    constexpr auto kReadOnly = fs::perms::owner_read | fs::perms::owner_exec |
                               fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(own(), kReadOnly);
    if (::geteuid() != 0) {
        EXPECT_EQ(tryIn(own()),
                  told(Failure::NotAllowedToWrite,
                       "You are not allowed to write in the folder " + own().string() + "."));
        return;
    }
    // The way in must be open to nobody; the folder itself stays root's.
    fs::permissions(folder.path(), kReadOnly | fs::perms::owner_write);
    fs::permissions(nobodys(), kReadOnly);
    const auto answer = dltest::asNobody([&] { return tryIn(own()) + "\n" + tryIn(nobodys()); });
    if (!answer) {
        GTEST_SKIP() << "the test could not become the user nobody";
    }
    EXPECT_EQ(*answer,
              told(Failure::NotAllowedToWrite,
                   "The folder " + own().string() +
                       " belongs to another user (root), and you are not allowed to "
                       "write in it.") +
                  "\n" +
                  told(Failure::NotAllowedToWrite,
                       "You are not allowed to write in the folder " + nobodys().string() + "."));
}

// A real read-only file system, and a full one: told as what they are.
TEST_F(FolderRefusal, AReadOnlyDiskAndAFullOneAreToldAsSuch) {
    const fs::path readOnly = own();
    const fs::path small = nobodys();
    const auto answer = dltest::inPrivateMounts([&]() -> std::string {
        if (::mount("none", readOnly.c_str(), "tmpfs", MS_RDONLY, "size=1m") != 0 ||
            ::mount("none", small.c_str(), "tmpfs", 0, "size=1m") != 0) {
            return "skip";
        }
        // Made in the namespace's process, which is forked with no other thread.
        dltest::TestServer server([](const dltest::Request&, int) {
            dltest::Reply reply;
            reply.body = dltest::patternedContent(64 * 1024, 'r');
            reply.endless = true;  // no length: the disk fills while the body arrives
            return reply;
        });
        std::string told;
        for (const fs::path& target : {readOnly, small}) {
            dltest::RecordingObserver observer;
            const auto result =
                download::downloadToFile(server.url("/a.bin"), target / "a.bin", observer);
            told += std::to_string(static_cast<int>(result.kind())) + " " + result.message() + "\n";
        }
        return told;
    });
    if (!answer || *answer == "skip") {
        GTEST_SKIP() << "needs root for a mount namespace and small file systems";
    }
    EXPECT_EQ(*answer, std::to_string(static_cast<int>(Failure::ReadOnlyDisk)) +
                           " The disk holding the folder " + readOnly.string() +
                           " can only be read (it is mounted read-only).\n" +
                           std::to_string(static_cast<int>(Failure::DiskFull)) +
                           " The disk holding the folder " + small.string() + " is full.\n");
}

}  // namespace
