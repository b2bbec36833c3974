// A download that fails after its retries keeps what it received, and the next
// download of the same address to the same place continues from there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <utility>

#include "checkpoints.h"
#include "download/download.h"
#include "kept_part.h"
#include "kept_record.h"
#include "test_server.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using dltest::Reply;
using dltest::Request;
using download::Failure;

const std::string kContent = dltest::patternedContent(300 * 1000, 'k');
const std::string kChanged = dltest::patternedContent(300 * 1000, 'l');
constexpr std::size_t kCut = 120 * 1000;
const std::string kOldFile = "the file that was there before";

constexpr uid_t kOtherUser = 65534;  // "nobody"

std::set<std::string> hiddenNames(const dltest::TempFolder& folder) {
    std::set<std::string> hidden;
    for (const auto& name : folder.names()) {
        if (name.starts_with('.')) {
            hidden.insert(name);
        }
    }
    return hidden;
}

// The record a kept part ends with, changed by change, as someone who can
// write the part could change it.
void changeRecord(const fs::path& part, const std::function<void(download::KeptRecord&)>& change) {
    std::string bytes = dltest::readFile(part);
    const std::size_t footer = download::kKeptRecordFooterBytes;
    const auto length = download::keptRecordLength(bytes.substr(bytes.size() - footer));
    ASSERT_TRUE(length.has_value());
    const std::size_t start = bytes.size() - footer - *length;
    auto record = download::parseKeptRecord(bytes.substr(start, *length));
    ASSERT_TRUE(record.has_value());
    change(*record);
    bytes.replace(start, std::string::npos, download::keptRecordTail(*record));
    dltest::writeFile(part, bytes);
}

class Continue : public testing::Test {
  protected:
    Continue() {
        options.maxRetries = 1;
        options.firstRetryWait = std::chrono::milliseconds(1);
        dltest::writeFile(destination, kOldFile);
    }

    // Serves the file as the test's current settings say; every broken
    // answer stops kCut bytes into its body.
    Reply answer(const Request& request) {
        std::lock_guard lock(mutex);
        Reply reply = dltest::serveContent(request, content, etag);
        const bool fromTheStart = dltest::asksFromTheStart(request);
        const bool extra = !fromTheStart && !request.header("range").ends_with('-');
        reply.cutAfter =
            broken ? std::optional<std::size_t>(extra ? extraCut : kCut) : std::nullopt;
        reply.pace = pace;
        if (!disposition.empty()) {
            reply.headers.emplace_back("Content-Disposition", disposition);
        }
        if (loseFinalChunk && fromTheStart) {
            reply = Reply{};
            reply.headers = {{"ETag", etag}};
            reply.body = content;
            reply.loseFinalChunk = true;
        }
        if (digestOnWholeAnswers && fromTheStart) {
            reply.headers.emplace_back("Repr-Digest", dltest::reprDigestSha256(content));
        }
        return reply;
    }

    void set(bool isBroken, const std::string& newContent = kContent,
             const std::string& newEtag = "\"v1\"") {
        std::lock_guard lock(mutex);
        broken = isBroken;
        content = newContent;
        etag = newEtag;
    }

    download::Result fetch(const fs::path& to) {
        dltest::RecordingObserver observer;
        return fetch(to, observer);
    }
    download::Result fetch(const fs::path& to, dltest::RecordingObserver& observer) {
        return download::downloadToFile(server.url("/big.bin"), to, observer, options);
    }

    // A download that fails after its retries, each of which got kCut bytes further.
    void failOnce(const fs::path& to) {
        set(true);
        const std::size_t asked = server.requests().size();
        const auto result = fetch(to);
        ASSERT_EQ(result.kind(), Failure::BodyShort) << result.message();
        EXPECT_EQ(result.keptBytes(), 2 * kCut);
        EXPECT_EQ(hiddenNames(folder).size(), 1u) << "the part, which holds its record";
        EXPECT_EQ(server.requests().size(), asked + 2);
    }

    // The kept part in in.
    static fs::path keptPart(const fs::path& in) {
        for (const auto& entry : fs::directory_iterator(in)) {
            if (entry.path().extension() == ".part") {
                return entry.path();
            }
        }
        return {};
    }

    // The request that continued the kept part asked only for the rest.
    void expectAskedForTheRest() {
        const auto last = server.requests().back();
        EXPECT_EQ(last.header("range"), "bytes=" + std::to_string(2 * kCut) + "-");
        EXPECT_EQ(last.header("if-range"), "\"v1\"");
    }

    std::mutex mutex;
    bool broken = false;
    std::string content = kContent;
    std::string etag = "\"v1\"";
    std::string disposition;
    std::chrono::milliseconds pace{0};
    std::size_t extraCut = kCut;        // where a broken answer to an extra connection stops
    bool digestOnWholeAnswers = false;  // a checksum on answers from the start only
    bool loseFinalChunk = false;        // answers from the start: all of it, chunked, unended
    dltest::TestServer server{[this](const Request& r, int) { return answer(r); }};
    dltest::TempFolder folder;
    fs::path destination = folder / "big.bin";
    download::Options options;
};

TEST_F(Continue, TheNextDownloadAsksOnlyForTheRest) {
    failOnce(destination);
    EXPECT_EQ(dltest::readFile(destination), kOldFile);
    set(false);
    const auto result = fetch(destination);
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_TRUE(dltest::readFile(destination) == kContent);
    expectAskedForTheRest();
    EXPECT_TRUE(hiddenNames(folder).empty()) << "a success leaves no part behind";
}

// Every byte arrived but a chunked body's final chunk. Asked for the rest,
// the server refuses with 416 and the file's length, which proves the file
// whole; its checksum proves the bytes.
TEST_F(Continue, AFileWhoseEveryByteArrivedIsFinishedFromTheServersRefusal) {
    loseFinalChunk = true;
    digestOnWholeAnswers = true;
    const std::string rest = "bytes=" + std::to_string(kContent.size()) + "-";

    auto result = fetch(destination);
    ASSERT_TRUE(result.ok()) << "on its retry: " << result.message();
    EXPECT_TRUE(dltest::readFile(destination) == kContent);
    EXPECT_TRUE(server.requests().back().header("range").starts_with(rest));

    // Kept with all of its bytes, then continued by the next download.
    options.maxRetries = 0;
    const fs::path again = folder / "again.bin";
    result = fetch(again);
    ASSERT_FALSE(result.ok());
    ASSERT_EQ(result.keptBytes(), kContent.size()) << result.message();
    result = fetch(again);
    ASSERT_TRUE(result.ok()) << "from the kept part: " << result.message();
    EXPECT_TRUE(dltest::readFile(again) == kContent);
    EXPECT_TRUE(server.requests().back().header("range").starts_with(rest));
    EXPECT_TRUE(hiddenNames(folder).empty());
}

TEST_F(Continue, AChangedFileIsFetchedWhole) {
    failOnce(destination);
    set(false, kChanged, "\"v2\"");
    const auto result = fetch(destination);
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_TRUE(dltest::readFile(destination) == kChanged) << "never spliced";
    EXPECT_TRUE(hiddenNames(folder).empty());
}

TEST_F(Continue, ACancelDiscardsTheKeptPartToo) {
    failOnce(destination);
    set(false);
    pace = std::chrono::milliseconds(5);
    dltest::RecordingObserver observer;
    observer.stopAfterBytes = 2 * kCut + 1;
    const auto result = fetch(destination, observer);
    EXPECT_EQ(result.kind(), Failure::Cancelled);
    EXPECT_TRUE(hiddenNames(folder).empty());
    EXPECT_EQ(dltest::readFile(destination), kOldFile);
}

TEST_F(Continue, NothingIsKeptWithoutProofOrAfterARefusal) {
    const struct {
        const char* name;
        dltest::Handler server;
    } cases[] = {
        {"no validator, so no proof the rest would match",
         [](const Request&, int) {
             Reply reply;
             reply.body = kContent;
             reply.cutAfter = kCut;
             return reply;
         }},
        {"a refusal after a broken attempt",
         [](const Request& r, int i) {
             Reply reply = dltest::serveContent(r, kContent, "\"v1\"");
             reply.cutAfter = kCut;
             if (i > 0) {
                 reply.status = 404;
                 reply.reason = "Not Found";
             }
             return reply;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dltest::TestServer own(c.server);
        dltest::RecordingObserver observer;
        const auto result =
            download::downloadToFile(own.url("/big.bin"), destination, observer, options);
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.keptBytes(), 0u);
        EXPECT_TRUE(hiddenNames(folder).empty());
    }
}

TEST_F(Continue, IntoAFolderTheKeptPartKeepsTheServersName) {
    disposition = "attachment; filename=\"named.iso\"";
    failOnce(folder.path());
    set(false);
    const auto result = fetch(folder.path());
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(result.savedTo(), folder / "named.iso");
    EXPECT_TRUE(dltest::readFile(folder / "named.iso") == kContent);
    expectAskedForTheRest();
}

// A name taken in the folder made the first download choose "named (1).iso";
// the continued one keeps that name, numbered once, and says what it had.
TEST_F(Continue, IntoAFolderAContinuedDownloadKeepsTheNumberedName) {
    disposition = "attachment; filename=\"named.iso\"";
    dltest::writeFile(folder / "named.iso", "taken");
    failOnce(folder.path());
    set(false);
    dltest::RecordingObserver observer;
    const auto result = fetch(folder.path(), observer);
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(result.savedTo(), folder / "named (1).iso");
    EXPECT_EQ(observer.savingAs(), (folder / "named (1).iso").string());
    EXPECT_TRUE(dltest::readFile(folder / "named (1).iso") == kContent);
    EXPECT_EQ(observer.continuedFrom(), 2 * kCut);
    expectAskedForTheRest();
}

// Extra connections write ahead of the first one; what they wrote beyond the
// unbroken start is kept with the part and never fetched again. The part
// here holds the file's first third and its last third, as one whose extra
// connection finished the end while the first one broke would.
TEST_F(Continue, APartWithRangesBeyondItsStartIsContinuedWithoutFetchingThem) {
    failOnce(destination);
    const fs::path part = keptPart(folder.path());
    download::KeptRecord record;
    changeRecord(part, [&](download::KeptRecord& kept) {
        kept.received = 100000;
        kept.written = {{200000, 300000}};
        record = kept;
    });
    // The kept end is marked, so that fetching it again would show.
    const std::string marked = kContent.substr(0, 200000) + kChanged.substr(200000);
    dltest::writeFile(part, kContent.substr(0, 100000) + std::string(100000, '\0') +
                                marked.substr(200000) + download::keptRecordTail(record));

    set(false);
    const std::size_t before = server.requests().size();
    const auto result = fetch(destination);
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_TRUE(dltest::readFile(destination) == marked) << "the kept end was fetched again";
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + 1) << "the gap alone was fetched";
    EXPECT_EQ(requests.back().header("range"), "bytes=100000-199999") << "up to what is written";
}

TEST_F(Continue, PartsUntouchedForAWeekAreRemoved) {
    failOnce(destination);
    dltest::writeFile(folder / ".veltrane-0123456789abcdef.part", "recent");
    const auto eightDaysAgo = fs::file_time_type::clock::now() - std::chrono::hours(24 * 8);
    for (const auto& name : hiddenNames(folder)) {
        if (name != ".veltrane-0123456789abcdef.part") {
            fs::last_write_time(folder / name, eightDaysAgo);
        }
    }
    set(false);
    ASSERT_TRUE(fetch(folder / "other.bin").ok());
    EXPECT_EQ(hiddenNames(folder), std::set<std::string>{".veltrane-0123456789abcdef.part"});
}

}  // namespace

// In a folder that others may write, as /tmp is, anyone can plant a part
// under the name the next download will look for: it is taken up only when
// it is provably the person's own.
class SharedFolder : public Continue {
  protected:
    SharedFolder() { fs::permissions(folder.path(), fs::perms::all | fs::perms::sticky_bit); }

    // The next download fetches the whole file and saves it as the person's own.
    void expectFetchedAfresh(const fs::path& to) {
        set(false);
        const auto result = fetch(to);
        ASSERT_TRUE(result.ok()) << result.message();
        EXPECT_TRUE(dltest::readFile(to) == kContent);
        EXPECT_TRUE(dltest::asksFromTheStart(server.requests().back()))
            << "continued what was planted";
        struct stat status {};
        ASSERT_EQ(::stat(to.c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, ::geteuid());
    }
};

TEST_F(SharedFolder, APartNotProvablyThePersonsOwnIsNotContinued) {
    int holder = -1;
    const struct {
        const char* name;
        bool needsRoot;
        std::function<void(const fs::path& part)> plant;
    } cases[] = {
        {"the part belongs to another user", true,
         [](const fs::path& part) {
             changeRecord(part, [](download::KeptRecord&) {});  // their bytes, a valid record
             ASSERT_EQ(::chown(part.c_str(), kOtherUser, kOtherUser), 0);
         }},
        {"others may write the part", false,
         [](const fs::path& part) { fs::permissions(part, fs::perms::all); }},
        {"the part has a second name", false,
         [this](const fs::path& part) { fs::create_hard_link(part, folder / "another name"); }},
        {"the part is a link to a file of the person's", false,
         [this](const fs::path& part) {
             fs::rename(part, folder / "elsewhere");
             fs::create_symlink(folder / "elsewhere", part);
         }},
        {"the part is a named pipe", false,
         [](const fs::path& part) {
             fs::remove(part);
             ASSERT_EQ(::mkfifo(part.c_str(), 0600), 0);
         }},
        {"another download is continuing the part", false,
         [&holder](const fs::path& part) {
             holder = ::open(part.c_str(), O_RDONLY | O_CLOEXEC);
             ASSERT_EQ(::flock(holder, LOCK_EX), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            continue;  // only root can make another user's file
        }
        const fs::path to = folder / (dltest::rowName(c.name) + ".bin");
        failOnce(to);
        const fs::path part = keptPart(folder.path());
        c.plant(part);
        expectFetchedAfresh(to);
        EXPECT_TRUE(fs::symlink_status(part).type() != fs::file_type::not_found)
            << "what others planted is left alone";
        if (holder >= 0) {
            ::close(std::exchange(holder, -1));
        }
        for (const auto& name : hiddenNames(folder)) {
            fs::remove(folder / name);
        }
    }
}

// A record names the file it was meant for; it never chooses a place.
TEST_F(SharedFolder, ARecordsNameNeverLeavesTheFolderOrOverridesATypedName) {
    dltest::writeFile(folder / "victim.txt", "the victim");
    const struct {
        const char* name;
        std::string recordedName;
        bool intoFolder;
    } cases[] = {
        {"a name that climbs out of the folder", "../victim.txt", true},
        {"a name with a folder in it", "sub/victim.txt", true},
        {"a hidden name", ".profile", true},
        {"a name with a control character", "a\rb.bin", true},
        {"a typed name wins over a safe recorded one", "victim.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path inner = folder / dltest::rowName(c.name);
        fs::create_directory(inner);
        const fs::path to = c.intoFolder ? inner : inner / "typed.bin";
        disposition = c.intoFolder ? "attachment; filename=\"named.iso\"" : "";
        set(true);
        ASSERT_GT(fetch(to).keptBytes(), 0u);
        changeRecord(keptPart(inner),
                     [&](download::KeptRecord& record) { record.name = c.recordedName; });

        set(false);
        const auto result = fetch(to);
        ASSERT_TRUE(result.ok()) << result.message();
        const fs::path expected = c.intoFolder ? inner / "named.iso" : inner / "typed.bin";
        EXPECT_EQ(result.savedTo(), expected);
        EXPECT_TRUE(dltest::readFile(expected) == kContent);
        EXPECT_EQ(dltest::readFile(folder / "victim.txt"), "the victim");
        EXPECT_FALSE(fs::exists(inner / "victim.txt"));
    }
}

// Two downloads of one address into one place that fail at the same time:
// the part left behind is whole, and the next download continues it.
TEST_F(SharedFolder, TwoFailuresAtOnceLeaveOneWholeKeptPart) {
    std::mutex arrivalMutex;
    std::condition_variable arrived;
    int waiting = 0;
    std::atomic<bool> failing = true;
    dltest::TestServer meeting([&](const Request& request, int) {
        if (!failing) {
            return dltest::serveContent(request, kContent, "\"v1\"");
        }
        {
            // The two downloads' answers break together, so their keeps overlap.
            std::unique_lock lock(arrivalMutex);
            ++waiting;
            arrived.notify_all();
            arrived.wait_for(lock, std::chrono::seconds(5), [&] { return waiting % 2 == 0; });
        }
        Reply reply = dltest::serveContent(request, kContent, "\"v1\"");
        reply.cutAfter = kCut;
        return reply;
    });
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        dltest::TempFolder shared;
        const auto fetchShared = [&] {
            dltest::RecordingObserver own;
            return download::downloadToFile(meeting.url("/big.bin"), shared / "big.bin", own,
                                            options);
        };
        failing = true;
        auto a = std::async(std::launch::async, fetchShared);
        auto b = std::async(std::launch::async, fetchShared);
        const std::uint64_t kept[] = {a.get().keptBytes(), b.get().keptBytes()};
        ASSERT_TRUE(kept[0] > 0 || kept[1] > 0);
        EXPECT_EQ(shared.names().size(), 1u) << "one part, and nothing else";

        failing = false;
        const auto result = fetchShared();
        ASSERT_TRUE(result.ok()) << result.message();
        EXPECT_TRUE(dltest::readFile(shared / "big.bin") == kContent);
        const std::string range = meeting.requests().back().header("range");
        EXPECT_TRUE(range == "bytes=" + std::to_string(kept[0]) + "-" ||
                    range == "bytes=" + std::to_string(kept[1]) + "-")
            << range;
    }
}

// The part was proven by the checksum the first answer carried; a part
// whose bytes changed on disk meanwhile fails that proof when continued,
// although the answer that continues it carries no checksum.
TEST_F(SharedFolder, AContinuedPartIsProvenByTheChecksumItWasKeptWith) {
    digestOnWholeAnswers = true;
    failOnce(destination);
    std::fstream bytes(keptPart(folder.path()), std::ios::in | std::ios::out | std::ios::binary);
    bytes.seekp(1000);
    bytes.put('!');
    bytes.close();
    set(false);
    const auto result = fetch(destination);
    EXPECT_EQ(result.kind(), Failure::ChecksumMismatch) << result.message();
    expectAskedForTheRest();
    EXPECT_EQ(dltest::readFile(destination), kOldFile);
}

// Temporary files of downloads that died (killed, or the power went) are
// swept by the next download into the folder, but never one that a running
// download still holds, one just made, or another user's.
TEST_F(SharedFolder, TemporaryFilesOfDeadDownloadsAreSwept) {
    const auto twoMinutesAgo = fs::file_time_type::clock::now() - std::chrono::minutes(2);
    const auto plant = [&](const std::string& name, bool old) {
        dltest::writeFile(folder / name, "left behind");
        if (old) {
            fs::last_write_time(folder / name, twoMinutesAgo);
        }
        return folder / name;
    };
    // A ".tmp" is locked before it has its name, so one unlocked is dead
    // however young; a ".new" may be in the moment before its lock.
    plant(".veltrane-deaddeaddead.tmp", false);
    plant(".veltrane-deadolder01.new", true);
    plant(".veltrane-justmadenow1.new", false);
    const fs::path held = plant(".veltrane-stillrunning.tmp", false);
    const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    std::set<std::string> expected = {".veltrane-justmadenow1.new", ".veltrane-stillrunning.tmp"};
    if (::geteuid() == 0) {
        const fs::path theirs = plant(".veltrane-someoneelse.tmp", true);
        ASSERT_EQ(::chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
        expected.insert(".veltrane-someoneelse.tmp");
    }
    set(false);
    ASSERT_TRUE(fetch(destination).ok());
    ::close(holder);
    EXPECT_EQ(hiddenNames(folder), expected);
}

namespace {

// A checkpoint a power loss tore, at any byte, or with any bit flipped, is
// never taken for a record; whole, it reads back as written.
TEST(CheckpointSlot, ATornOrFlippedSlotIsNeverTrusted) {
    download::KeptRecord record;
    record.address = "https://example.org/big.iso";
    record.received = 1024 * 1024;
    record.validator = "\"v1\"";
    record.total = 8 * 1024 * 1024;
    record.name = "big.iso";
    record.written = {{2 * 1024 * 1024, 3 * 1024 * 1024}};
    const std::string slot = download::checkpointSlot(record, 7);
    ASSERT_FALSE(slot.empty());
    const auto whole = download::parseCheckpointSlot(slot);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->sequence, 7u);
    EXPECT_EQ(whole->record, record);

    // Written over an older, longer slot, as in the file: what reads back is
    // one of the two whole checkpoints (the new one is whole where the rest
    // of its text happens to be there already), or nothing, never a mixture.
    download::KeptRecord olderRecord = record;
    olderRecord.written.push_back({5 * 1024 * 1024, 6 * 1024 * 1024});
    const std::string older = download::checkpointSlot(olderRecord, 6);
    for (std::size_t cut = 0; cut < slot.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(download::parseCheckpointSlot(slot.substr(0, cut)).has_value());
        std::string torn = slot.substr(0, cut) + older.substr(std::min(cut, older.size()));
        torn.resize(std::max(torn.size(), slot.size()), '\0');
        const auto read = download::parseCheckpointSlot(torn);
        EXPECT_TRUE(!read || (read->sequence == 6 && read->record == olderRecord) ||
                    (read->sequence == 7 && read->record == record))
            << "a torn slot was taken for a record";
    }
    for (std::size_t bit = 0; bit < slot.size() * 8; ++bit) {
        std::string flipped = slot;
        flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
        EXPECT_FALSE(download::parseCheckpointSlot(flipped).has_value()) << "bit " << bit;
    }
}

// Bytes that lie where a download's checkpoint slots go (another version's,
// which a server chose) are never read back as its record: a checkpoint
// writes only the first bytes of its slot, so whatever was there before
// must be gone before the first one is written.
TEST(CheckpointSlot, BytesLeftWhereTheSlotsGoAreNeverTakenForARecord) {
    constexpr std::uint64_t kDataEnd = 256 * 1024;
    download::KeptRecord planted;
    planted.address = "http://127.0.0.1/file.bin";
    planted.received = 200 * 1024;
    planted.validator = "\"v2\"";
    planted.total = kDataEnd;
    planted.name = "file.bin";
    planted.mode = 0777;
    const std::string slot = download::checkpointSlot(planted, 99);
    // A kept record claims the bytes before it: all of them up to its text.
    const std::size_t fileEnd = kDataEnd + download::kCheckpointBytes;
    download::KeptRecord plantedKept = planted;
    plantedKept.total.reset();
    plantedKept.received = fileEnd - download::keptRecordTail(plantedKept).size();
    const std::string footer = download::keptRecordTail(plantedKept);
    const struct {
        const char* name;
        std::size_t at;  // where the planted bytes lie
        const std::string& bytes;
        std::size_t fileSize;
    } cases[] = {
        {"a slot planted where the first slot goes", kDataEnd, slot, 3 * fileEnd},
        {"a slot planted where the second slot goes", kDataEnd + download::kCheckpointSlotBytes,
         slot, fileEnd},
        {"a kept record planted at the end of the second slot", fileEnd - footer.size(), footer,
         fileEnd},
    };
    dltest::TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = dltest::patternedContent(c.fileSize, 'h');
        bytes.replace(c.at, c.bytes.size(), c.bytes);
        const fs::path path = folder / "file";
        dltest::writeFile(path, bytes);
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        {
            const auto checkpoints = download::Checkpoints::start(
                fd, kDataEnd, {std::chrono::milliseconds(500), 1024 * 1024});
            ASSERT_TRUE(checkpoints != nullptr);
            struct stat status {};
            ASSERT_EQ(::fstat(fd, &status), 0);
            EXPECT_EQ(static_cast<std::size_t>(status.st_size), fileEnd);
            EXPECT_FALSE(download::readKeptRecord(fd, static_cast<std::uint64_t>(status.st_size))
                             .has_value())
                << "planted bytes were read back as a record";
        }
        ::close(fd);
    }
}

}  // namespace
