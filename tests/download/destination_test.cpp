// Where a download lands: a folder takes the address's last segment as the
// name, only plain files are ever replaced, links are followed only when they
// can be trusted, and folder problems are told before anything is fetched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "download/download.h"
#include "test_server.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using download::Failure;

// The body is the same whatever is asked for, so these tests tell downloads apart by where the
// bytes land and under which name.
const std::string kBody = "report body";

// GoogleTest builds a new fixture for each test, so the server's request log, the folder and the
// observer all start fresh. Within one test they are shared, and checks that count requests or
// list names must allow for earlier downloads.
class Destination : public testing::Test {
  protected:
    // The reply carries no Content-Disposition, so a name chosen for a folder destination can come
    // only from the address.
    dltest::TestServer server{[](const dltest::Request&, int) {
        dltest::Reply reply;
        reply.body = kBody;
        return reply;
    }};
    dltest::TempFolder folder;
    dltest::RecordingObserver observer;
};

// savedAs decides how a row is read: with a name, the download must succeed and failure and
// messagePart go unchecked; with nullptr, those two are what the result is compared with.
struct FolderCase {
    const char* name;
    const char* path;         // on the server
    const char* destination;  // inside the test folder; "" is the folder itself
    const char* savedAs;      // inside the test folder; nullptr: a failure
    Failure failure;
    const char* messagePart;
};

TEST_F(Destination, FolderRules) {
    fs::create_directory(folder / "sub");
    // This exists but is no folder, so the last row must be told "is not a folder" rather than
    // "does not exist".
    dltest::writeFile(folder / "plain-file", "in the way");
    // The rows pin down that decoding comes before the name is cut out and cleaned: a%2Fb decodes
    // to a/b and leaves b, while in a%00b%0Ac%1B the three decoded control characters each become
    // an underscore, giving a_b_c_.
    const FolderCase cases[] = {
        {"an existing folder takes the decoded last segment", "/dl/report%20final.txt", "",
         "report final.txt", Failure::None, ""},
        {"a folder given with a trailing slash works the same", "/dl/a.bin", "sub/", "sub/a.bin",
         Failure::None, ""},
        {"a file path is used as given", "/dl/a.bin", "sub/chosen.name", "sub/chosen.name",
         Failure::None, ""},
        {"an encoded slash keeps only what follows it", "/dl/a%2Fb", "", "b", Failure::None, ""},
        {"an address ending in a slash gives the plain name", "/dl/", "", "download", Failure::None,
         ""},
        {"an encoded dot-dot gives the plain name", "/dl/%2E%2E", "", "download", Failure::None,
         ""},
        {"control characters become underscores", "/dl/a%00b%0Ac%1B", "", "a_b_c_", Failure::None,
         ""},
        {"a missing folder is named", "/dl/a.bin", "missing/a.bin", nullptr, Failure::FolderMissing,
         "missing does not exist."},
        {"a missing folder with a trailing slash is named", "/dl/a.bin", "missing/", nullptr,
         Failure::FolderMissing, "missing/ does not exist."},
        {"a file where the folder should be is told", "/dl/a.bin", "plain-file/a.bin", nullptr,
         Failure::FolderMissing, "plain-file is not a folder."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One server's log runs through all rows, so a refused row is held against the count at
        // its start, not against zero.
        const std::size_t requestsBefore = server.requests().size();
        // What the window shows while downloading agrees with where the file goes.
        const fs::path announced =
            download::destinationFile(server.url(c.path), folder / c.destination);
        // An empty path is how destinationFile says that nothing can be saved there. It is asked
        // before the download, while the name is still free, so both must arrive at the same
        // unnumbered name.
        EXPECT_EQ(announced, c.savedAs != nullptr ? folder / c.savedAs : fs::path());
        const auto result =
            download::downloadToFile(server.url(c.path), folder / c.destination, observer);
        if (c.savedAs != nullptr) {
            ASSERT_TRUE(result.ok()) << result.message();
            EXPECT_EQ(result.savedTo(), folder / c.savedAs);
            EXPECT_EQ(dltest::readFile(folder / c.savedAs), kBody);
            // The name must be free again for later rows: two of them expect "download", and a
            // taken name would be numbered, as "big (1).bin" is in a test below.
            fs::remove(folder / c.savedAs);
        } else {
            EXPECT_EQ(result.kind(), c.failure) << result.message();
            EXPECT_NE(result.message().find(c.messagePart), std::string::npos) << result.message();
            EXPECT_EQ(server.requests().size(), requestsBefore) << "connected anyway";
        }
        // After success and refusal alike, only what the test set up may remain. A leftover
        // temporary file, or a "missing" folder created on the way, would show here.
        EXPECT_EQ(folder.names(), (std::set<std::string>{"plain-file", "sub"}));
    }
}

TEST_F(Destination, TheSavedFileHasTheUsualPermissionsOfANewFile) {
    // The umask belongs to the whole process, so it is put back right after the download, before
    // an ASSERT can leave the test and let 027 reach later tests.
    const mode_t previous = ::umask(027);
    const auto result =
        download::downloadToFile(server.url("/dl/a.bin"), folder / "a.bin", observer);
    ::umask(previous);
    ASSERT_TRUE(result.ok()) << result.message();
    const auto perms = fs::status(folder / "a.bin").permissions();
    // A new file usually asks for 0666, and a umask of 027 takes away the group's write bit and
    // everything for others: 0640. A file left with the 0600 common for temporary files would fail
    // here.
    EXPECT_EQ(static_cast<unsigned>(perms & fs::perms::mask), 0640u);
}

// The names a folder destination gets from the address, told before connecting.
TEST_F(Destination, NamesFromTheAddressAreMadeSafe) {
    // With 300 bytes the stem alone is past the 255 a name may have. The expected names fill that
    // limit exactly: 248 + 7 for ".tar.gz" and 251 + 4 for ".iso".
    const std::string overlongStem(300, 'n');
    // The bidirectional override, U+202E, makes what follows display from right to left, so a name
    // ending in "gpj.exe" would look as if it ended in "exe.jpg". The blanks row mixes in a
    // no-break space (%C2%A0), so trimming ASCII spaces alone would not pass. In the invalid row,
    // %E9 is a lone byte that UTF-8 does not allow, and U+FFFD takes its place.
    const struct {
        const char* name;
        std::string url;
        std::string savedAs;  // "": refused
    } cases[] = {
        {"a bidirectional override is removed", server.url("/a%E2%80%AEgpj.exe"), "agpj.exe"},
        {"zero-width characters are removed", server.url("/re%E2%80%8Bport.pdf"), "report.pdf"},
        {"a name of blanks only gives the plain name", server.url("/%20%C2%A0%20"), "download"},
        {"invalid UTF-8 is replaced", server.url("/caf%E9.txt"), "caf\xEF\xBF\xBD.txt"},
        {"a leading dot is dropped", server.url("/.bashrc"), "bashrc"},
        {"surrounding blanks are dropped", server.url("/%20notes.txt%20"), "notes.txt"},
        {"FTP's transfer type is not part of the name", "ftp://127.0.0.1/pub/file.bin;type=i",
         "file.bin"},
        {"an overlong name is shortened, keeping its whole extension",
         server.url("/" + overlongStem + ".tar.gz"), std::string(248, 'n') + ".tar.gz"},
        {"a plain extension is kept too", server.url("/" + overlongStem + ".iso"),
         std::string(251, 'n') + ".iso"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing is saved in this loop, so the folder stays empty and no row's name is numbered
        // because of another's.
        const fs::path file = download::destinationFile(c.url, folder.path());
        EXPECT_EQ(file, c.savedAs.empty() ? fs::path() : folder / c.savedAs);
    }
    EXPECT_TRUE(server.requests().empty());
}

// Downloads of one address into one folder at the same time, answered only
// once all of them have asked: each is told the name its own file gets, and
// none is told a name another one takes.
TEST_F(Destination, DownloadsIntoOneFolderAtOnceAreEachToldTheNameTheirFileGets) {
    constexpr int kDownloads = 3;
    std::mutex mutex;
    std::condition_variable allAsked;
    int asked = 0;
    // The handler runs for several connections at once. wait_for gives up the mutex while it
    // waits, which lets the next request in to count itself; the third finds the condition met and
    // its notify wakes the others. If a download never asks, the 20 seconds end the wait, so the
    // test fails instead of hanging.
    dltest::TestServer gated([&](const dltest::Request&, int) {
        std::unique_lock lock(mutex);
        ++asked;
        allAsked.notify_all();
        allAsked.wait_for(lock, std::chrono::seconds(20), [&] { return asked >= kDownloads; });
        dltest::Reply reply;
        reply.body = kBody;
        return reply;
    });
    // With the address's own name taken, all three downloads need a number, so they compete for
    // the same next free names.
    dltest::writeFile(folder / "big.bin", "the old file");

    // Both vectors get their full size before any thread starts. Each thread then touches only its
    // own element and nothing is reallocated, so they need no lock.
    std::vector<dltest::RecordingObserver> observers(kDownloads);
    std::vector<std::optional<download::Result>> results(kDownloads);
    {
        // A jthread joins when destroyed, so the end of this block waits for the downloads.
        // Results and observers are read only after it.
        std::vector<std::jthread> downloads;
        for (int i = 0; i < kDownloads; ++i) {
            // i is captured by value because the loop goes on changing it while the threads run.
            downloads.emplace_back([&, i] {
                results[i] =
                    download::downloadToFile(gated.url("/big.bin"), folder.path(), observers[i]);
            });
        }
    }
    std::set<std::string> saved;
    for (int i = 0; i < kDownloads; ++i) {
        ASSERT_TRUE(results[i]->ok()) << results[i]->message();
        EXPECT_EQ(observers[i].savingAs(), results[i]->savedTo().string());
        saved.insert(results[i]->savedTo().filename().string());
    }
    // Which download gets which number depends on timing, so the names are compared as a set.
    // Three different entries from three downloads also prove that no two shared a file.
    EXPECT_EQ(saved, (std::set<std::string>{"big (1).bin", "big (2).bin", "big (3).bin"}));
    EXPECT_EQ(folder.names(),
              (std::set<std::string>{"big.bin", "big (1).bin", "big (2).bin", "big (3).bin"}));
}

// A failure names the file the download was told it would be saved as, which
// is not the file already there under the address's name.
TEST_F(Destination, AFailureNamesTheFileTheDownloadWasToBeSavedAs) {
    dltest::TestServer lying([](const dltest::Request&, int) {
        dltest::Reply reply;
        reply.body = kBody;
        // The digest belongs to other bytes, so the body arrives whole and the download fails only
        // when its checksum is compared.
        reply.headers.emplace_back("Repr-Digest", dltest::reprDigestSha256("other bytes"));
        return reply;
    });
    dltest::writeFile(folder / "big.bin", "the old file");
    const auto result = download::downloadToFile(lying.url("/big.bin"), folder.path(), observer);
    EXPECT_EQ(result.kind(), Failure::ChecksumMismatch) << result.message();
    EXPECT_EQ(result.file(), folder / "big (1).bin");
    EXPECT_EQ(observer.savingAs(), (folder / "big (1).bin").string());
    // The numbered name was announced but must not stay behind, neither as an empty file nor as a
    // rejected one.
    EXPECT_EQ(folder.names(), std::set<std::string>{"big.bin"});
}

TEST_F(Destination, ATypedNameTooLongForTheFolderFailsBeforeConnecting) {
    // A typed name is refused when too long, whereas one taken from the address is shortened, as
    // the overlong rows above show.
    const std::string name(300, 'x');
    const auto result = download::downloadToFile(server.url("/dl/a.bin"), folder / name, observer);
    EXPECT_EQ(result.kind(), Failure::NameTooLong) << result.message();
    EXPECT_NE(result.message().find("at most 255 bytes"), std::string::npos) << result.message();
    EXPECT_TRUE(server.requests().empty());
}

// What already stands at the destination decides what a download may do there.
class WhatStandsThere : public Destination {
  protected:
    static constexpr uid_t kOtherUser = 65534;  // "nobody"

    // Another user's link needs root to make; false when it cannot be made.
    bool makeOthersLink(const fs::path& target, const fs::path& link) {
        // The link is made first and given away afterwards. When that fails, the link stays as the
        // tester's own, so callers must skip on false rather than go on.
        fs::create_symlink(target, link);
        // lchown changes the link itself; chown would follow it and give away the target instead.
        return ::lchown(link.c_str(), kOtherUser, kOtherUser) == 0;
    }

    // The address ends in a.bin, so that is the name used when destination is a folder.
    download::Result fetchTo(const fs::path& destination) {
        return download::downloadToFile(server.url("/dl/a.bin"), destination, observer);
    }

    // The last check needs the fixture's server to have had no request in the whole test, so call
    // this only before any download from it that is meant to connect.
    void expectRefused(const download::Result& result, Failure kind, const std::string& part) {
        EXPECT_EQ(result.kind(), kind) << result.message();
        EXPECT_NE(result.message().find(part), std::string::npos) << result.message();
        EXPECT_TRUE(server.requests().empty()) << "connected anyway";
    }
};

TEST_F(WhatStandsThere, APrivateFileStaysPrivate) {
    const fs::path file = folder / "secret.txt";
    dltest::writeFile(file, "old");
    // 0400 denies writing even to the owner. The download must still replace the content and must
    // carry this mode over to it.
    ASSERT_EQ(::chmod(file.c_str(), 0400), 0);
    ASSERT_TRUE(fetchTo(file).ok());
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // The mask 07777 takes in the set-user-ID, set-group-ID and sticky bits, so none of those may
    // appear either.
    EXPECT_EQ(status.st_mode & 07777, 0400u);
    EXPECT_EQ(dltest::readFile(file), kBody);
}

TEST_F(WhatStandsThere, AFileKeepsItsOwnerAndGroup) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to another user";
    }
    // This test does not open the folder to others. In one that is open, a file of the same other
    // user is refused, as AnotherUsersFileInASharedFolderIsNotReplaced shows.
    const fs::path file = folder / "theirs.txt";
    dltest::writeFile(file, "old");
    ASSERT_EQ(::chown(file.c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_TRUE(fetchTo(file).ok());
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, kOtherUser);
    EXPECT_EQ(status.st_gid, kOtherUser);
}

TEST_F(WhatStandsThere, AnOwnLinkIsFollowedAndStays) {
    fs::create_directory(folder / "dotfiles");
    dltest::writeFile(folder / "dotfiles/config", "old");
    // A relative target counts from the folder that holds the link, not from the working
    // directory, so following it wrongly would miss dotfiles/config.
    fs::create_symlink("dotfiles/config", folder / "config");
    const auto result = fetchTo(folder / "config");
    ASSERT_TRUE(result.ok()) << result.message();
    // The result names the path the person typed, although the bytes went to the link's target.
    EXPECT_EQ(result.savedTo(), folder / "config");
    EXPECT_TRUE(fs::is_symlink(folder / "config"));
    EXPECT_EQ(dltest::readFile(folder / "dotfiles/config"), kBody);
    EXPECT_EQ(fs::directory_iterator(folder / "dotfiles")->path().filename(), "config")
        << "nothing else is left beside the target";
}

TEST_F(WhatStandsThere, AnOwnLinkToAFolderIsAFolder) {
    fs::create_directory(folder / "real");
    fs::create_symlink(folder / "real", folder / "link");
    const auto result = fetchTo(folder / "link");
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(dltest::readFile(folder / "real/a.bin"), kBody);
}

TEST_F(WhatStandsThere, AnotherUsersLinkIsNotFollowed) {
    fs::create_directory(folder / "victim");
    dltest::writeFile(folder / "victim/file", "theirs");
    if (!makeOthersLink(folder / "victim/file", folder / "to-file") ||
        !makeOthersLink(folder / "victim", folder / "to-folder")) {
        GTEST_SKIP() << "only root can make another user's link";
    }
    // In the last row the foreign link is in the middle of the path, so looking only at the final
    // component would let the download through to victim/new.bin.
    const struct {
        const char* name;
        fs::path destination;
    } cases[] = {
        {"a link to a file", folder / "to-file"},
        {"a link to a folder", folder / "to-folder"},
        {"a link to a folder, with a file name after it", folder / "to-folder/new.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectRefused(fetchTo(c.destination), Failure::NotAllowedToWrite,
                      "belongs to another user");
    }
    EXPECT_EQ(dltest::readFile(folder / "victim/file"), "theirs");
    EXPECT_FALSE(fs::exists(folder / "victim/new.bin"));
}

// In a folder others may write, a file of theirs at the typed name would
// stay theirs when replaced, and they could change what was downloaded.
TEST_F(WhatStandsThere, AnotherUsersFileInASharedFolderIsNotReplaced) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can make another user's file";
    }
    // This makes the folder like /tmp: anyone may create files in it, but the sticky bit keeps
    // ordinary users from removing or renaming each other's.
    fs::permissions(folder.path(), fs::perms::all | fs::perms::sticky_bit);
    const fs::path planted = folder / "planted.bin";
    // The file is writable by everyone and the test runs as root, so permissions alone would not
    // stop the download; the refusal has to come from looking at the owner.
    const auto plant = [&] {
        dltest::writeFile(planted, "theirs");
        fs::permissions(planted, fs::perms::all);
        return ::chown(planted.c_str(), kOtherUser, kOtherUser) == 0;
    };
    ASSERT_TRUE(plant());
    expectRefused(fetchTo(planted), Failure::NotAllowedToWrite, "belongs to another user");
    EXPECT_EQ(dltest::readFile(planted), "theirs");

    // Planted while the body is on its way.
    fs::remove(planted);
    // The handler runs once the request has arrived, when the destination was still free as the
    // download set out. The refusal therefore depends on the destination being looked at again
    // before the finished file takes its name.
    dltest::TestServer planting([&](const dltest::Request&, int) {
        plant();
        dltest::Reply reply;
        reply.body = kBody;
        return reply;
    });
    const auto result = download::downloadToFile(planting.url("/a.bin"), planted, observer);
    EXPECT_EQ(result.kind(), Failure::NotAllowedToWrite) << result.message();
    EXPECT_EQ(dltest::readFile(planted), "theirs");
    // The body that was fetched must be gone too, with no temporary file left beside the planted
    // one.
    EXPECT_EQ(folder.names(), std::set<std::string>{"planted.bin"});
}

TEST_F(WhatStandsThere, APipeOrADeviceIsNeverReplaced) {
    // Opening a pipe for writing normally waits until something reads it, so a download that
    // opened it before checking its type could hang here.
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    expectRefused(fetchTo(folder / "pipe"), Failure::NotAFile, "is a named pipe, not a file");
    EXPECT_EQ(fs::status(folder / "pipe").type(), fs::file_type::fifo);

    // Like /dev/null, in a folder of the test's own.
    if (::mknod((folder / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        // Making a device node needs a privilege that even root may lack in a container. The pipe
        // has been checked by this point, so the skip gives up only the device half.
        GTEST_SKIP() << "no device node can be made here";
    }
    expectRefused(fetchTo(folder / "null"), Failure::NotAFile, "is a device, not a file");
    EXPECT_EQ(fs::status(folder / "null").type(), fs::file_type::character);
}

// On a 1 MiB file system, a 4 MiB file is refused as soon as its length is
// known, before any of its body is written.
TEST(FreeSpace, ATooSmallDiskIsToldBeforeTheBody) {
    const std::string content = dltest::patternedContent(4 * 1024 * 1024, 'f');
    dltest::TempFolder folder;
    // The lambda runs in a forked process, where a failed EXPECT would not reach this test's
    // result. It therefore returns its findings as one string, which is compared out here.
    const auto answer = dltest::inPrivateMounts([&]() -> std::string {
        // The small file system covers the folder only inside the private mount namespace; the
        // path stays the same, so the expected message can be built from it outside.
        if (::mount("none", folder.path().c_str(), "tmpfs", 0, "size=1m") != 0) {
            return "skip";
        }
        // Made in the namespace's process, which is forked with no other thread.
        dltest::TestServer server([&](const dltest::Request&, int) {
            dltest::Reply reply;
            reply.body = content;
            return reply;
        });
        dltest::RecordingObserver observer;
        const auto result =
            download::downloadToFile(server.url("/big.bin"), folder / "big.bin", observer);
        // Clean means that no file was made in the folder and the observer was never told of a
        // received byte, so the refusal came from the length alone.
        const bool clean = folder.names().empty() && observer.lastReceived() == 0;
        return std::to_string(static_cast<int>(result.kind())) + (clean ? " clean " : " dirty ") +
               result.message();
    });
    // No answer means the private mounts could not be set up, and "skip" means the mount itself
    // was refused; neither says anything about the download.
    if (!answer || *answer == "skip") {
        GTEST_SKIP() << "needs root for a mount namespace and a small file system";
    }
    // The sizes follow from the setup: 4 * 1024 * 1024 bytes are 4.0 MiB, and an empty tmpfs
    // limited to 1m has 1.0 MiB free.
    const std::string expected = std::to_string(static_cast<int>(Failure::DiskFull)) +
                                 " clean The file needs 4.0 MiB, but the disk holding the folder " +
                                 folder.path().string() + " has only 1.0 MiB free.";
    EXPECT_EQ(*answer, expected);
}

}  // namespace
