// What another local user can do in a shared or team folder: open the file
// a download writes, keep a set-user-ID bit on the person's file, or swap a
// folder on the way for one of their own. Root plays both the person and,
// through a child process or files given away, the other user; without
// root these tests are skipped.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "download/download.h"
#include "test_server.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using download::Failure;

constexpr uid_t kOtherUser = 65534;  // "nobody"
constexpr gid_t kOtherGroup = 65534;
constexpr gid_t kTeam = 50;           // "staff": the group a team folder is shared with
constexpr uid_t kFolderOwner = 4321;  // a team member who owns the team folder

const std::string kContent = dltest::patternedContent(600 * 1000, 'u');

// Runs act in a child process that has become another user, a member of
// the team, with raw system calls only, which are safe after a fork from a
// process that runs threads: whether act succeeded; nothing when the child
// could not become that user.
template <typename Act>
std::optional<bool> asTeamMember(Act act) {
    const pid_t child = ::fork();
    if (child == 0) {
        const gid_t groups[] = {kTeam};
        if (::syscall(SYS_setgroups, 1, groups) != 0 ||
            ::syscall(SYS_setresgid, kOtherGroup, kOtherGroup, kOtherGroup) != 0 ||
            ::syscall(SYS_setresuid, kOtherUser, kOtherUser, kOtherUser) != 0) {
            ::_exit(2);
        }
        ::_exit(act() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 2) {
        return std::nullopt;
    }
    return WEXITSTATUS(status) == 0;
}

// Whether another user, a member of the team, can open path with flags now.
bool otherUserCanOpen(const fs::path& path, int flags) {
    const auto opened = asTeamMember([&] { return ::open(path.c_str(), flags | O_NONBLOCK) >= 0; });
    if (!opened) {
        throw std::runtime_error("the child could not become the other user");
    }
    return *opened;
}

// The download's hidden file in folder whose name ends with suffix, if there is one.
fs::path hiddenFileIn(const fs::path& folder, const std::string& suffix = "") {
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".veltrane-") && name.ends_with(suffix)) {
            return entry.path();
        }
    }
    return {};
}

// Another member of the team writes a file of their own and renames it over
// the path, as anyone who may write a folder without the sticky bit may; what
// they wrote, in the folder where they wrote it.
struct MembersFile {
    std::string bytes;
    fs::path at;
};

bool memberRenamesOwnFileOver(const MembersFile& file, const fs::path& path) {
    return asTeamMember([&] {
               const int fd =
                   ::open(file.at.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
               const bool written = fd >= 0 && ::write(fd, file.bytes.data(), file.bytes.size()) ==
                                                   static_cast<ssize_t>(file.bytes.size());
               return written && ::close(fd) == 0 && ::rename(file.at.c_str(), path.c_str()) == 0;
           })
        .value_or(false);
}

// Tries, once the body has begun, what another user could do to the file
// being written.
class TryingObserver : public dltest::RecordingObserver {
  public:
    TryingObserver(fs::path folder, int flags) : folder_(std::move(folder)), flags_(flags) {}

    void progress(std::uint64_t received, std::optional<std::uint64_t> total) noexcept override {
        if (!tried_.exchange(true)) {
            const fs::path file = hiddenFileIn(folder_);
            found_ = !file.empty();
            try {
                opened_ = found_ && otherUserCanOpen(file, flags_);
            } catch (const std::exception&) {
                opened_ = true;  // not proven private
            }
        }
        RecordingObserver::progress(received, total);
    }
    bool found() const { return found_; }
    bool opened() const { return opened_; }

  private:
    fs::path folder_;
    int flags_;
    std::atomic<bool> tried_{false};
    std::atomic<bool> found_{false};
    std::atomic<bool> opened_{false};
};

// Sets the process's umask for one test.
class Umask {
  public:
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

  private:
    mode_t old_;
};

// The whole process (every thread: glibc changes them all) acts as the
// person, a team member who is not root, until the end of the scope.
class ActAsTeamMember {
  public:
    ActAsTeamMember() {
        const gid_t groups[] = {kTeam};
        ok_ = ::setgroups(1, groups) == 0 && ::setegid(kOtherGroup) == 0 &&
              ::seteuid(kOtherUser) == 0;
    }
    ~ActAsTeamMember() {
        (void)!::seteuid(0);
        (void)!::setegid(0);
        (void)!::setgroups(0, nullptr);
    }
    ActAsTeamMember(const ActAsTeamMember&) = delete;
    ActAsTeamMember& operator=(const ActAsTeamMember&) = delete;
    bool ok() const { return ok_; }

  private:
    bool ok_ = false;
};

class OtherUser : public testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to act as another user";
        }
        // Others must be able to reach what is inside.
        fs::permissions(root.path(),
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    }

    // A folder shared with the team: setgid, group-writable, no sticky bit.
    fs::path teamFolder(const std::string& name, uid_t owner = 0) {
        const fs::path folder = root / name;
        fs::create_directory(folder);
        EXPECT_EQ(::chown(folder.c_str(), owner, kTeam), 0);
        EXPECT_EQ(::chmod(folder.c_str(), 02775), 0);
        return folder;
    }

    download::Result fetch(const fs::path& to, download::Observer& observer) {
        return download::downloadToFile(server.url("/file.bin"), to, observer, options);
    }

    // Where answers stop, 0 for nowhere, and how they are paced; before the
    // server, whose threads read them.
    std::atomic<std::size_t> cutAfter{0};
    std::atomic<std::chrono::milliseconds> pace{std::chrono::milliseconds(0)};
    dltest::TestServer server{[this](const dltest::Request& request, int) {
        dltest::Reply reply = dltest::serveContent(request, kContent, "\"v1\"");
        if (const std::size_t cut = cutAfter.load(); cut != 0) {
            reply.cutAfter = cut;
        }
        reply.pace = pace.load();
        return reply;
    }};
    dltest::TempFolder root;
    download::Options options;
};

// Another user who opens the file while it is written keeps that descriptor
// through every later change of mode and the rename, so the file must be
// private from its first byte, also when its part is kept; the saved file
// then gets the mode the umask gives.
TEST_F(OtherUser, CannotOpenTheFileWhileItIsWritten) {
    const struct {
        const char* name;
        mode_t umask;
        bool team;
        int flags;
        bool cut;  // the download breaks and its part is kept
        mode_t saved;
    } cases[] = {
        {"with umask 022 nobody else may read it", 022, false, O_RDONLY, false, 0644},
        {"with umask 002 in a team folder no member may write it", 002, true, O_RDWR, false, 0664},
        {"a part kept in a team folder is private from its first byte", 002, true, O_RDWR, true, 0},
    };
    options.maxRetries = 0;
    options.maxConnections = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Umask mask(c.umask);
        const fs::path folder = c.team ? teamFolder(c.name) : root / c.name;
        if (!c.team) {
            fs::create_directory(folder);
            fs::permissions(folder,
                            fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
        }
        cutAfter = c.cut ? kContent.size() / 2 : 0;
        TryingObserver observer(folder, c.flags);
        const auto result = fetch(folder / "file.bin", observer);
        ASSERT_TRUE(observer.found()) << "the download's file was not seen";
        EXPECT_FALSE(observer.opened()) << "another user opened the file being written";
        if (c.cut) {
            ASSERT_GT(result.keptBytes(), 0u) << result.message();
            const fs::path part = hiddenFileIn(folder);
            EXPECT_FALSE(otherUserCanOpen(part, O_RDONLY)) << "the kept part is private";
            continue;
        }
        ASSERT_TRUE(result.ok()) << result.message();
        struct stat status {};
        ASSERT_EQ(::stat((folder / "file.bin").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.saved);
        EXPECT_EQ(status.st_gid, c.team ? kTeam : 0u) << "a team folder gives its group";
    }
}

// A person who is not root replaces a program of the team folder's owner.
// The owner cannot be carried over, so a set-user-ID bit would make the
// person's file a program that runs as the person for whoever runs it.
TEST_F(OtherUser, SetIdBitsGoOnlyWithTheirOwnerAndGroup) {
    const fs::path folder = teamFolder("team", kFolderOwner);
    const struct {
        const char* name;
        mode_t before;
        mode_t after;
    } cases[] = {
        {"set-user-ID is dropped with the owner", 04755, 0755},
        {"set-group-ID stays with the team's group", 02755, 02755},
        {"both: only set-group-ID stays", 06755, 02755},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path program = folder / "program";
        dltest::writeFile(program, "the owner's program");
        ASSERT_EQ(::chown(program.c_str(), kFolderOwner, kTeam), 0);
        ASSERT_EQ(::chmod(program.c_str(), c.before), 0);
        download::Result result = download::Result::failure(Failure::Other, "not run");
        {
            const ActAsTeamMember person;
            ASSERT_TRUE(person.ok());
            dltest::RecordingObserver observer;
            result = fetch(program, observer);
        }
        ASSERT_TRUE(result.ok()) << result.message();
        struct stat status {};
        ASSERT_EQ(::stat(program.c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, kOtherUser) << "the person could not give it back";
        EXPECT_EQ(status.st_gid, kTeam);
        EXPECT_EQ(status.st_mode & 07777, c.after);
        EXPECT_TRUE(dltest::readFile(program) == kContent);
        fs::remove(program);
    }
}

// Once the download's hidden file with the given suffix is there, a member
// renames a file of their own over it.
class RenamingObserver : public dltest::RecordingObserver {
  public:
    RenamingObserver(fs::path folder, std::string suffix, MembersFile file)
        : folder_(std::move(folder)), suffix_(std::move(suffix)), file_(std::move(file)) {}

    void progress(std::uint64_t received, std::optional<std::uint64_t> total) noexcept override {
        if (!renamed_) {
            const fs::path hidden = hiddenFileIn(folder_, suffix_);
            renamed_ = !hidden.empty() && memberRenamesOwnFileOver(file_, hidden);
        }
        RecordingObserver::progress(received, total);
    }
    bool renamed() const { return renamed_; }

  private:
    fs::path folder_;
    std::string suffix_;
    MembersFile file_;
    std::atomic<bool> renamed_{false};
};

// A member renames a file of their own over the download's hidden file while
// it is written: over the file itself, or over the part it becomes once its
// first checkpoint is written. What is saved, or kept, is the file the
// download wrote, or nothing: never the member's file, and a file of the
// person's that was to be replaced stays as it was.
TEST_F(OtherUser, AMembersFileRenamedOverTheDownloadsIsNeverSavedOrKept) {
    const std::string kMembersBytes = "the member's own file\n";
    const std::string kPersonsFile = "the person's file before";
    const struct {
        const char* name;
        const char* over;         // the hidden file's suffix
        const char* destination;  // in the team folder; empty: into the folder
        bool existing;            // a file of the person's stands at the destination
        bool cut;                 // the download breaks and what arrived is to be kept
    } cases[] = {
        {"over the file being written, to be saved under the typed name", ".tmp", "file.bin", false,
         false},
        {"over the file being written, to replace the person's file", ".tmp", "file.bin", true,
         false},
        {"over the file being written, to be saved into the folder", ".tmp", "", false, false},
        {"over the part being written", ".part", "file.bin", true, false},
        {"over the file being written, before it is kept", ".tmp", "file.bin", false, true},
        {"over the part being written, before it is kept", ".part", "file.bin", false, true},
    };
    options.maxRetries = 0;
    options.maxConnections = 1;
    // The part's name comes with the first checkpoint, soon after the start.
    options.checkpointEveryBytes = 64 * 1024;
    pace = std::chrono::milliseconds(1);  // the part's name comes while bytes still do
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = teamFolder(dltest::rowName(c.name));
        if (c.existing) {
            dltest::writeFile(folder / "file.bin", kPersonsFile);
        }
        cutAfter = c.cut ? kContent.size() / 2 : 0;
        RenamingObserver observer(folder, c.over, {kMembersBytes, folder / "members.bin"});
        const auto result = fetch(folder / c.destination, observer);
        ASSERT_TRUE(observer.renamed()) << "the member found nothing to rename over";
        EXPECT_FALSE(result.ok()) << "saved as " << result.savedTo();
        EXPECT_EQ(result.keptBytes(), 0u) << result.message();
        if (!c.cut) {
            EXPECT_NE(result.message().find("nother user"), std::string::npos) << result.message();
        }
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name == "file.bin" && c.existing) {
                EXPECT_EQ(dltest::readFile(entry.path()), kPersonsFile);
            } else {
                EXPECT_TRUE(name.starts_with(".veltrane-")) << name << " was saved";
            }
        }
    }
}

// In a team folder without the sticky bit any member may rename the
// person's folder away and put their own in its place, with a link in it to
// a private folder of the person's.
class SwappedFolder : public OtherUser {
  protected:
    void SetUp() override {
        OtherUser::SetUp();
        if (IsSkipped()) {
            return;
        }
        team = teamFolder("proj");
        fs::create_directory(privateFolder);
        fs::permissions(privateFolder, fs::perms::owner_all);
        fs::create_directories(team / "mine" / "inbox");
        makeOthers(team / "theirs");
        fs::create_directory_symlink(privateFolder, team / "theirs" / "inbox");
        ASSERT_EQ(::lchown((team / "theirs" / "inbox").c_str(), kOtherUser, kOtherGroup), 0);
    }

    void makeOthers(const fs::path& folder) {
        fs::create_directory(folder);
        ASSERT_EQ(::chown(folder.c_str(), kOtherUser, kOtherGroup), 0);
    }

    const fs::path privateFolder = root / "autostart";
    fs::path team;
};

TEST_F(SwappedFolder, OnlyThePersonsOwnFoldersAndLinksAreTrusted) {
    fs::create_directory_symlink(privateFolder, team / "own-link");
    const fs::path sticky = root / "sticky";
    fs::create_directory(sticky);
    fs::permissions(sticky, fs::perms::all | fs::perms::sticky_bit);
    fs::create_directory_symlink(team / "mine" / "inbox", sticky / "own-link");
    const struct {
        const char* name;
        fs::path destination;
        const char* refusal;  // nullptr: saved
    } cases[] = {
        {"another user's folder in a team folder is not entered", team / "theirs" / "inbox/",
         "belongs to another user in a folder that others may write"},
        {"the person's own link in a team folder is not followed", team / "own-link/",
         "is a symbolic link in a folder that others may write"},
        {"the person's own folder in a team folder is used", team / "mine" / "inbox/", nullptr},
        {"the person's own link in a sticky shared folder is followed", sticky / "own-link/",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dltest::RecordingObserver observer;
        const auto result = fetch(c.destination, observer);
        if (c.refusal == nullptr) {
            ASSERT_TRUE(result.ok()) << result.message();
            EXPECT_TRUE(dltest::readFile(team / "mine" / "inbox" / "file.bin") == kContent);
            fs::remove(team / "mine" / "inbox" / "file.bin");
            continue;
        }
        EXPECT_EQ(result.kind(), Failure::NotAllowedToWrite) << result.message();
        EXPECT_NE(result.message().find(c.refusal), std::string::npos) << result.message();
    }
    EXPECT_TRUE(fs::is_empty(privateFolder)) << "a file went into the private folder";
}

// The swap made between the check of a folder and its use: the folder is
// checked on the descriptor it was opened as, so no try ever writes
// outside a folder of the person's own.
TEST_F(SwappedFolder, ASwapDuringTheWalkNeverLeadsOutOfTheTypedFolder) {
    constexpr int kTries = 300;
    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        while (!stop.load()) {
            ::renameat2(AT_FDCWD, (team / "mine").c_str(), AT_FDCWD, (team / "theirs").c_str(),
                        RENAME_EXCHANGE);
            ++swaps;
        }
    });
    int saved = 0;
    int refused = 0;
    for (int i = 0; i < kTries; ++i) {
        dltest::RecordingObserver observer;
        const auto result = fetch(team / "mine" / "inbox/", observer);
        (result.ok() ? saved : refused) += 1;
        if (!result.ok()) {
            EXPECT_EQ(result.kind(), Failure::NotAllowedToWrite) << result.message();
        }
    }
    stop = true;
    swapper.join();
    EXPECT_TRUE(fs::is_empty(privateFolder)) << "a file went into the private folder";
    EXPECT_GT(swaps.load(), 0);
    RecordProperty("saved", saved);
    RecordProperty("refused", refused);
}

}  // namespace
