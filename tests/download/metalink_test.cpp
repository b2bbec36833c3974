// Metalink documents, of version 4 and of the older 3.0: what is read of
// one, and a download that follows one to the file it describes, from its
// copies by priority, proven by its hash.
#include "metalink.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "download/download.h"
#include "test_certificates.h"
#include "test_server.h"
#include "test_support.h"

namespace {

using dltest::Reply;
using dltest::Request;
using download::Failure;

std::string metalink(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<metalink xmlns=\"urn:ietf:params:xml:ns:metalink\">" +
           body + "</metalink>";
}

std::string metalink3(const std::string& files) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<metalink version=\"3.0\" xmlns=\"http://www.metalinker.org/\"><files>" +
           files + "</files></metalink>";
}

enum class Version { Metalink4, Metalink3 };

const Version kVersions[] = {Version::Metalink4, Version::Metalink3};

const char* versionName(Version version) {
    return version == Version::Metalink4 ? "Metalink 4" : "Metalink 3.0";
}

// A document that describes one file, f: its size element, its checksums
// (<hash> and <pieces> elements, which both versions spell alike) and its
// copies (<url> elements), each where its version keeps them.
std::string describing(Version version, const std::string& size, const std::string& checksums,
                       const std::string& urls = "<url>http://a.example/f</url>") {
    if (version == Version::Metalink4) {
        return metalink("<file name=\"f\">" + size + checksums + urls + "</file>");
    }
    return metalink3("<file name=\"f\">" + size + "<verification>" + checksums +
                     "</verification><resources>" + urls + "</resources></file>");
}

const std::string kSha256OfAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(MetalinkReading, TakesTheNameSizeTrustedHashesAndHttpCopiesByPriority) {
    const auto reading = download::readMetalink(metalink(
        "<generator>g</generator><file name=\"disc.iso\">"
        "<size>3</size>"
        "<hash type=\"md5\">900150983cd24fb0d6963f7d28e17f72</hash>"
        "<hash type=\"SHA-256\">\n  " +
        kSha256OfAbc +
        "  \n</hash>"
        "<url priority=\"3\">http://far.example/disc.iso</url>"
        "<url location=\"DE\" priority=\"1\">https://near.example/disc.iso</url>"
        "<url>http://unranked.example/disc.iso</url>"
        "<url priority=\"2\">ftp://ftp.example/disc.iso</url>"
        "<url priority=\"2\">http://user:pw@login.example/disc.iso</url>"
        "<url priority=\"2\">disc.iso</url>"
        "<metaurl mediatype=\"torrent\" priority=\"1\">http://t.example/disc.torrent</metaurl>"
        "<x:url xmlns:x=\"urn:other\" priority=\"1\">http://other.example/disc.iso</x:url>"
        "</file>"));
    ASSERT_TRUE(reading.file) << reading.problem;
    const download::DescribedFile& file = *reading.file;
    EXPECT_EQ(file.name, "disc.iso");
    EXPECT_EQ(file.size, 3u);
    ASSERT_EQ(file.hashes.size(), 1u) << "MD5 proves nothing";
    EXPECT_EQ(file.hashes[0].algorithm, download::DigestAlgorithm::Sha256);
    EXPECT_EQ(file.hashes[0].bytes.size(), 32u);
    EXPECT_EQ(static_cast<unsigned char>(file.hashes[0].bytes[0]), 0xBA);
    std::vector<std::string> copies;
    for (const auto& copy : file.copies) {
        copies.push_back(copy.address);
    }
    EXPECT_EQ(copies, (std::vector<std::string>{"https://near.example/disc.iso",
                                                "http://far.example/disc.iso",
                                                "http://unranked.example/disc.iso"}));
    EXPECT_EQ(file.copies[0].geo, "de");
}

// A Metalink 3.0 document gives the same description in its own words:
// hashes under <verification>, copies under <resources>, ranked by a
// preference where more is better; only its http, https, ftp and ftps urls
// (or those of no type) name copies, as far as a Metalink 4 url may.
TEST(MetalinkReading, TakesAMetalink3DocumentAsAMetalink4OneIsTaken) {
    const auto reading = download::readMetalink(metalink3(
        "<file name=\"disc.iso\"><size>3</size><verification>"
        "<hash type=\"md5\">900150983cd24fb0d6963f7d28e17f72</hash>"
        "<hash type=\"sha256\">" +
        kSha256OfAbc + "</hash><pieces length=\"2\" type=\"sha256\"><hash piece=\"0\">" +
        kSha256OfAbc + "</hash><hash piece=\"1\">" + kSha256OfAbc +
        "</hash></pieces></verification><resources>"
        "<url type=\"http\" preference=\"50\">http://middle.example/disc.iso</url>"
        "<url type=\"bittorrent\" preference=\"100\">http://t.example/disc.torrent</url>"
        "<url type=\"http\">http://unranked.example/disc.iso</url>"
        "<url preference=\"0\">http://last.example/disc.iso</url>"
        "<url type=\"https\" location=\"DE\" preference=\"100\">"
        "https://near.example/disc.iso</url>"
        "<url type=\"http\" preference=\"101\">http://beyond.example/disc.iso</url>"
        "<url type=\"ftp\" preference=\"100\">ftp://ftp.example/disc.iso</url>"
        "<url type=\"http\" preference=\"100\">http://user:pw@login.example/disc.iso</url>"
        "<url type=\"rsync\" preference=\"100\">http://rsync.example/disc.iso</url>"
        "<x:url xmlns:x=\"urn:other\" preference=\"100\">http://other.example/disc.iso</x:url>"
        "</resources></file>"));
    ASSERT_TRUE(reading.file) << reading.problem;
    const download::DescribedFile& file = *reading.file;
    EXPECT_EQ(file.name, "disc.iso");
    EXPECT_EQ(file.size, 3u);
    ASSERT_EQ(file.hashes.size(), 1u) << "MD5 proves nothing";
    EXPECT_EQ(file.hashes[0].algorithm, download::DigestAlgorithm::Sha256);
    EXPECT_EQ(static_cast<unsigned char>(file.hashes[0].bytes[0]), 0xBA);
    ASSERT_TRUE(file.pieces);
    EXPECT_EQ(file.pieces->length, 2u);
    EXPECT_EQ(file.pieces->hashes.size(), 2u);
    std::vector<std::string> copies;
    for (const auto& copy : file.copies) {
        copies.push_back(copy.address);
    }
    EXPECT_EQ(copies, (std::vector<std::string>{
                          "https://near.example/disc.iso", "http://middle.example/disc.iso",
                          "http://last.example/disc.iso", "http://unranked.example/disc.iso",
                          "http://beyond.example/disc.iso"}));
    EXPECT_EQ(file.copies[0].geo, "de");
}

TEST(MetalinkReading, PieceHashesCountOnlyWhenTheyCoverTheWholeFile) {
    const std::string hash = "<hash>" + kSha256OfAbc + "</hash>";
    const auto numbered = [](int piece) {
        return "<hash piece=\"" + std::to_string(piece) + "\">" + kSha256OfAbc + "</hash>";
    };
    struct Case {
        const char* what;
        std::string pieces;
        bool kept;
        bool onlyIn3 = false;  // numbered pieces are a Metalink 3.0 form
    };
    const Case cases[] = {
        {"two pieces of 2 bytes for 3 bytes",
         "<pieces length=\"2\" type=\"sha-256\">" + hash + hash + "</pieces>", true},
        {"one piece too few", "<pieces length=\"2\" type=\"sha-256\">" + hash + "</pieces>", false},
        {"a weak type", "<pieces length=\"2\" type=\"sha-1\">" + hash + hash + "</pieces>", false},
        {"a hash that is not one",
         "<pieces length=\"2\" type=\"sha-256\">" + hash + "<hash>zz</hash></pieces>", false},
        {"no length", "<pieces type=\"sha-256\">" + hash + hash + "</pieces>", false},
        {"pieces numbered in order",
         "<pieces length=\"2\" type=\"sha256\">" + numbered(0) + numbered(1) + "</pieces>", true,
         true},
        {"pieces numbered out of order",
         "<pieces length=\"2\" type=\"sha256\">" + numbered(1) + numbered(0) + "</pieces>", false,
         true},
    };
    for (const Version version : kVersions) {
        for (const Case& c : cases) {
            if (c.onlyIn3 && version != Version::Metalink3) {
                continue;
            }
            SCOPED_TRACE(std::string(versionName(version)) + ": " + c.what);
            const auto reading =
                download::readMetalink(describing(version, "<size>3</size>", c.pieces));
            ASSERT_TRUE(reading.file) << reading.problem;
            EXPECT_EQ(reading.file->pieces.has_value(), c.kept);
            if (c.kept) {
                EXPECT_EQ(reading.file->pieces->length, 2u);
                EXPECT_EQ(reading.file->pieces->hashes.size(), 2u);
            }
        }
    }
}

TEST(MetalinkReading, SaysWhyADocumentDescribesNoFileToDownload) {
    const std::string url = "<url>http://a.example/f</url>";
    struct Case {
        std::string document;
        const char* problem;
    };
    const Case cases[] = {
        {"not XML at all", "is not well-formed XML"},
        {metalink("<file name=\"f\">" + url), "is not well-formed XML"},
        {metalink3("<file name=\"f\"><resources>" + url + "</file>"), "is not well-formed XML"},
        {"<html><body>Not found</body></html>", "is not a Metalink 3 or 4 document"},
        {"<metalink xmlns=\"urn:other\"><file name=\"f\">" + url + "</file></metalink>",
         "is not a Metalink 3 or 4 document"},
        {metalink3(""), "describes no file"},
        {metalink3("<file name=\"a\"><resources>" + url +
                   "</resources></file><file name=\"b\">"
                   "<resources>" +
                   url + "</resources></file>"),
         "describes 2 files"},
        // Metalink 4's elements in a Metalink 3.0 document are not its own.
        {metalink3("<file name=\"f\">" + url + "</file>"), "lists no http or https address"},
        {metalink3("<file name=\"f\"><resources><url type=\"bittorrent\">"
                   "http://a.example/f.torrent</url></resources></file>"),
         "lists no http or https address"},
        {metalink(""), "describes no file"},
        {metalink("<file name=\"a\">" + url + "</file><file name=\"b\">" + url + "</file>"),
         "describes 2 files"},
        {metalink("<file name=\"f\"><url>ftp://a.example/f</url></file>"),
         "lists no http or https address"},
        // Entities that expand a short text into gigabytes never are.
        {"<?xml version=\"1.0\"?><!DOCTYPE metalink [<!ENTITY a \"aaaaaaaaaa\">"
         "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
         "<metalink xmlns=\"urn:ietf:params:xml:ns:metalink\"><file name=\"&b;\">" +
             url + "</file></metalink>",
         "declares entities"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        const auto reading = download::readMetalink(c.document);
        EXPECT_FALSE(reading.file);
        EXPECT_NE(reading.problem.find(c.problem), std::string::npos) << reading.problem;
    }
}

// A document's hash of the whole file, in either version, either proves the
// file or keeps it from being saved as proven: one that cannot be read, or
// only of kinds that prove nothing, is told; a weak one beside a strong one
// is passed over.
struct HashCase {
    const char* name;
    std::string hashes;         // the <hash> elements
    std::size_t used;           // how many prove the file, when it is read at all
    const char* problem;        // nullptr: the document is read
    bool toldUnproven = false;  // read, and the file is told as saved unproven
};

void PrintTo(const HashCase& row, std::ostream* out) {
    *out << row.name;
}

std::string hashElement(const std::string& type, const std::string& value) {
    return "<hash type=\"" + type + "\">" + value + "</hash>";
}

const std::string kSha512OfAbc = kSha256OfAbc + kSha256OfAbc;  // of the right length only

const HashCase kHashCases[] = {
    {"sha-256 is used", hashElement("sha-256", kSha256OfAbc), 1, nullptr},
    {"sha-512 in capitals is used", hashElement("SHA-512", kSha512OfAbc), 1, nullptr},
    {"sha256 spelled without its hyphen is used", hashElement("sha256", kSha256OfAbc), 1, nullptr},
    {"upper-case hex digits are read",
     hashElement("sha-256",
                 "BA7816BF8F01CFEA414140DE5DAE2223"
                 "B00361A396177A9CB410FF61F20015AD"),
     1, nullptr},
    {"a weak hash beside a strong one is passed over",
     hashElement("md5", "900150983cd24fb0d6963f7d28e17f72") + hashElement("sha-256", kSha256OfAbc),
     1, nullptr},
    {"an unknown kind beside a strong one is passed over",
     hashElement("sha-384", std::string(96, 'a')) + hashElement("sha-256", kSha256OfAbc), 1,
     nullptr},
    {"no hash at all declares nothing", "", 0, nullptr},
    {"63 hex digits", hashElement("sha-256", kSha256OfAbc.substr(1)), 0,
     "gives a SHA-256 checksum that cannot be read"},
    {"65 hex digits", hashElement("sha-256", kSha256OfAbc + "0"), 0,
     "gives a SHA-256 checksum that cannot be read"},
    {"a letter that is not a hex digit", hashElement("sha-256", "g" + kSha256OfAbc.substr(1)), 0,
     "gives a SHA-256 checksum that cannot be read"},
    {"an empty value", hashElement("sha-256", ""), 0,
     "gives a SHA-256 checksum that cannot be read"},
    {"a sha-256 value given as sha-512", hashElement("sha-512", kSha256OfAbc), 0,
     "gives a SHA-512 checksum that cannot be read"},
    {"an unreadable one beside a readable one",
     hashElement("sha-512", kSha512OfAbc) + hashElement("sha-256", "not a hash"), 0,
     "gives a SHA-256 checksum that cannot be read"},
    {"only a weak hash: followed, told unproven",
     hashElement("md5", "900150983cd24fb0d6963f7d28e17f72"), 0, nullptr, true},
    {"only sha1, as Metalink 3.0 spells it: followed, told unproven",
     hashElement("sha1", "a9993e364706816aba3e25717850c26c9cd0d89d"), 0, nullptr, true},
    {"only an unknown kind: followed, told unproven", hashElement("sha3-256", kSha256OfAbc), 0,
     nullptr, true},
};

class MetalinkHashes : public testing::TestWithParam<HashCase> {};

TEST_P(MetalinkHashes, ProveTheFileOrAreTold) {
    const HashCase& row = GetParam();
    for (const Version version : kVersions) {
        SCOPED_TRACE(versionName(version));
        const auto reading = download::readMetalink(describing(version, "", row.hashes));
        if (row.problem == nullptr) {
            ASSERT_TRUE(reading.file) << reading.problem;
            EXPECT_EQ(reading.file->hashes.size(), row.used);
            EXPECT_EQ(reading.file->onlyUnprovingHashes, row.toldUnproven);
        } else {
            EXPECT_FALSE(reading.file);
            EXPECT_EQ(reading.problem, row.problem);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, MetalinkHashes, testing::ValuesIn(kHashCases),
                         [](const testing::TestParamInfo<HashCase>& row) {
                             return dltest::rowName(row.param.name);
                         });

// A stop asked for while a document of 100,000 copies is read is heard
// before its end; unasked, the whole document is read.
TEST(MetalinkReading, AStopWhileADocumentIsReadIsHeardBeforeItsEnd) {
    std::string copies;
    for (int index = 0; index < 100000; ++index) {
        copies += "<url>http://m.example/" + std::to_string(index) + "</url>";
    }
    for (const Version version : kVersions) {
        SCOPED_TRACE(versionName(version));
        const std::string document = describing(version, "", "", copies);
        ASSERT_LE(document.size(), download::kMaxMetalinkBytes);
        int asked = 0;
        const auto stopped = download::readMetalink(document, [&] { return ++asked > 1; });
        EXPECT_TRUE(stopped.stopped);
        EXPECT_FALSE(stopped.file);
        const auto read = download::readMetalink(document, [] { return false; });
        ASSERT_TRUE(read.file) << read.problem;
        EXPECT_EQ(read.file->copies.size(), 100000u);
    }
}

const std::string kContent = dltest::patternedContent(2 * 1024 * 1024, 'd');
const std::string kLie = dltest::patternedContent(2 * 1024 * 1024, 'x');
constexpr std::size_t kPieceBytes = 256 * 1024;

// kContent's piece hashes, as a document lists them.
std::string pieceHashes() {
    std::string pieces = "<pieces length=\"" + std::to_string(kPieceBytes) + "\" type=\"sha-256\">";
    for (std::size_t at = 0; at < kContent.size(); at += kPieceBytes) {
        pieces += "<hash>" + dltest::sha256Hex(kContent.substr(at, kPieceBytes)) + "</hash>";
    }
    return pieces + "</pieces>";
}

// A document server and two copies of the file, each answering slowly
// enough that both copies get a share.
class FollowingMetalink : public testing::Test {
  protected:
    FollowingMetalink() {
        for (int i = 0; i < 2; ++i) {
            copies_.push_back(
                std::make_unique<dltest::TestServer>([this, i](const Request& request, int) {
                    Reply reply =
                        dltest::serveContent(request, i == liar_ ? kLie : kContent, "\"copy\"");
                    reply.pace = std::chrono::milliseconds(10);
                    return dltest::withFault(std::move(reply),
                                             i == 1 ? fault_ : dltest::RangeFault::None);
                }));
        }
    }

    // The document the server at /set.meta4 answers with; served as
    // mediaType, and its file named name with hash and size as given.
    void describe(const std::string& name, const std::string& hash = dltest::sha256Hex(kContent),
                  std::size_t size = kContent.size(),
                  std::string mediaType = "application/metalink4+xml",
                  const std::string& pieces = "") {
        const std::string document = metalink(
            "<file name=\"" + name + "\"><size>" + std::to_string(size) +
            "</size><hash type=\"sha-256\">" + hash + "</hash>" + pieces + "<url priority=\"2\">" +
            copies_[1]->url("/b/disc.iso") + "</url><url priority=\"1\">" +
            copies_[0]->url("/a/disc.iso") + "</url></file>");
        serveDocument(document, std::move(mediaType));
    }

    void serveDocument(const std::string& body, std::string mediaType) {
        documents_ = std::make_unique<dltest::TestServer>([=](const Request& request, int) {
            Reply reply = dltest::serveContent(request, body, "\"doc\"");
            reply.headers.emplace_back("Content-Type", mediaType);
            return reply;
        });
    }

    download::Result fetch(const std::string& path = "/set.meta4") {
        download::Options options;
        options.minSliceBytes = 128 * 1024;
        options.maxRetries = 0;
        return download::downloadToFile(documents_->url(path), folder_.path(), observer_, options);
    }

    std::size_t asked(std::size_t copy) const { return copies_[copy]->requests().size(); }

    dltest::TempFolder folder_;
    dltest::RecordingObserver observer_;
    std::vector<std::unique_ptr<dltest::TestServer>> copies_;
    std::unique_ptr<dltest::TestServer> documents_;
    int liar_ = -1;  // the copy that sends other bytes of the same length
    // How the second copy, the first one's mirror, misbehaves besides.
    dltest::RangeFault fault_ = dltest::RangeFault::None;
};

TEST_F(FollowingMetalink, SavesTheFileItDescribesFromItsCopiesUnderItsName) {
    describe("disc.iso");
    const auto result = fetch();
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(folder_.names(), std::set<std::string>{"disc.iso"});
    EXPECT_TRUE(dltest::readFile(folder_.path() / "disc.iso") == kContent);
    EXPECT_EQ(documents_->requests().size(), 1u);
    EXPECT_GT(asked(0), 0u) << "the first copy by priority begins";
    EXPECT_GT(asked(1), 0u) << "the other copy brings ranges";
    EXPECT_EQ(copies_[0]->requests().front().target, "/a/disc.iso");
}

// A Metalink 3.0 document is followed as a Metalink 4 one is, by its media
// type or by a .metalink address: its copies by preference, the highest
// first, and never a url of another kind, such as a torrent.
TEST_F(FollowingMetalink, AMetalink3DocumentIsFollowedToTheFileItDescribes) {
    const std::string document = metalink3(
        "<file name=\"disc.iso\"><size>" + std::to_string(kContent.size()) +
        "</size><verification><hash type=\"sha256\">" + dltest::sha256Hex(kContent) +
        "</hash></verification><resources><url type=\"bittorrent\" preference=\"100\">" +
        copies_[1]->url("/t/disc.torrent") + "</url><url type=\"http\" preference=\"10\">" +
        copies_[1]->url("/b/disc.iso") + "</url><url type=\"http\" preference=\"90\">" +
        copies_[0]->url("/a/disc.iso") + "</url></resources></file>");
    struct Case {
        const char* mediaType;
        const char* path;
    };
    const Case cases[] = {
        {"application/metalink+xml", "/set"},
        {"Application/Metalink+XML; charset=utf-8", "/set"},
        {"application/octet-stream", "/set.metalink"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mediaType) + " at " + c.path);
        serveDocument(document, c.mediaType);
        const auto result = fetch(c.path);
        ASSERT_TRUE(result.ok()) << result.message();
        EXPECT_EQ(folder_.names(), std::set<std::string>{"disc.iso"});
        EXPECT_TRUE(dltest::readFile(folder_.path() / "disc.iso") == kContent);
        ASSERT_GT(asked(0), 0u);
        EXPECT_EQ(copies_[0]->requests().front().target, "/a/disc.iso") << "the most preferred";
        EXPECT_GT(asked(1), 0u) << "the other copy brings ranges";
        std::filesystem::remove(folder_.path() / "disc.iso");
    }
    for (const Request& request : copies_[1]->requests()) {
        EXPECT_NE(request.target, "/t/disc.torrent") << "a torrent is no copy of the file";
    }
}

// A document whose checksums cannot prove a file (MD5 alone) is followed,
// and the file is told as saved without proof, never as if proven.
TEST_F(FollowingMetalink, AFileOnlyWeakChecksumsDescribeIsSavedAndToldUnproven) {
    serveDocument(metalink("<file name=\"disc.iso\"><hash type=\"md5\">" + std::string(32, '0') +
                           "</hash><url>" + copies_[0]->url("/a/disc.iso") + "</url></file>"),
                  "application/metalink4+xml");
    const auto result = fetch();
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_TRUE(dltest::readFile(folder_.path() / "disc.iso") == kContent);
    EXPECT_NE(result.note().find("saved without proof"), std::string::npos) << result.note();
}

// Only the media type or the address's suffix makes a body a document to
// follow, and a body that is not one is the file itself.
TEST_F(FollowingMetalink, ByItsAddressOnlyABodyThatIsOneIsFollowed) {
    describe("disc.iso", dltest::sha256Hex(kContent), kContent.size(), "application/octet-stream");
    auto result = fetch("/set.meta4");
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(folder_.names(), std::set<std::string>{"disc.iso"});

    const std::string notes = "<notes>not a description</notes>";
    serveDocument(notes, "application/octet-stream");
    result = fetch("/notes.metalink");
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(dltest::readFile(folder_.path() / "notes.metalink"), notes);

    serveDocument(metalink("<file name=\"x\"><url>http://a.example/x</url></file>"), "text/xml");
    result = fetch("/set.xml");
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_TRUE(folder_.names().count("set.xml")) << "not a document by its type or address";
}

// Every copy sends the same bytes, which are not the file the document
// describes: the document is what is wrong, and no copy is blamed.
TEST_F(FollowingMetalink, AFileThatIsNotTheOneDescribedIsNotSaved) {
    struct Case {
        const char* what;
        std::string hash;
        std::size_t size;
        bool pieces;  // piece hashes of the bytes every copy sends
        const char* says;
    };
    const Case cases[] = {
        {"another hash", dltest::sha256Hex("other"), kContent.size(), false,
         "does not match the SHA-256 checksum its Metalink document gives"},
        {"another hash, beside piece hashes that match", dltest::sha256Hex("other"),
         kContent.size(), true, "does not match the SHA-256 checksum its Metalink document gives"},
        {"another size", dltest::sha256Hex(kContent), kContent.size() + 1, false,
         "is not the one its Metalink document describes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        describe("disc.iso", c.hash, c.size, "application/metalink4+xml",
                 c.pieces ? pieceHashes() : "");
        const auto result = fetch();
        EXPECT_EQ(result.kind(), Failure::ChecksumMismatch) << result.message();
        EXPECT_NE(result.message().find(c.says), std::string::npos) << result.message();
        EXPECT_EQ(result.message().find("mirror"), std::string::npos) << result.message();
        EXPECT_EQ(folder_.names(), std::set<std::string>{});
    }
}

// Without piece hashes, the ranges the other copy wrote are fetched again
// from the first, which finds out a copy that lies; with them, only the
// pieces that fail. Either way the file is saved whole, and where the lying
// copy is the other one, the person hears which.
TEST_F(FollowingMetalink, ALyingCopyCostsOnlyWhatItSent) {
    const struct {
        const char* name;
        int liar;
        bool pieces;
    } cases[] = {
        {"the other copy lies, no piece hashes", 1, false},
        {"the other copy lies, piece hashes", 1, true},
        {"the first copy lies, piece hashes", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        liar_ = c.liar;
        describe("disc.iso", dltest::sha256Hex(kContent), kContent.size(),
                 "application/metalink4+xml", c.pieces ? pieceHashes() : "");
        const auto result = fetch();
        ASSERT_TRUE(result.ok()) << result.message();
        EXPECT_TRUE(dltest::readFile(folder_.path() / "disc.iso") == kContent);
        if (!c.pieces) {
            EXPECT_NE(result.note().find("127.0.0.1:" + std::to_string(copies_[1]->port())),
                      std::string::npos)
                << result.note();
        }
        std::filesystem::remove(folder_.path() / "disc.iso");
    }
}

// A copy that answers its range rightly but misbehaves besides is asked no
// more, and the first copy fetches its ranges.
TEST_F(FollowingMetalink, ACopyThatMisbehavesGivesItsRangesToTheOthers) {
    using dltest::RangeFault;
    const struct {
        const char* name;
        RangeFault fault;
    } cases[] = {
        {"it sends a checksum of other bytes", RangeFault::OwnChecksum},
        {"it sends 10 bytes more than its range", RangeFault::TenBytesMore},
        {"it sends 10 bytes more than its range, in chunks", RangeFault::TenBytesMoreChunked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fault_ = c.fault;
        describe("disc.iso");
        const auto result = fetch();
        ASSERT_TRUE(result.ok()) << result.message();
        EXPECT_TRUE(dltest::readFile(folder_.path() / "disc.iso") == kContent);
        EXPECT_GT(asked(1), 0u) << "the misbehaving copy was never asked";
        std::filesystem::remove(folder_.path() / "disc.iso");
    }
}

// Where the document came over https, an http copy would show which file
// is fetched, and its bytes, to anyone on the way: only https copies are asked.
TEST_F(FollowingMetalink, ADocumentFetchedOverHttpsHasOnlyItsHttpsCopiesAsked) {
    const dltest::TempFolder authority;
    const auto certificates = dltest::makeTestCertificates(authority.path());
    if (!certificates) {
        GTEST_SKIP() << "the openssl command could not make test certificates";
    }
    const dltest::TestServer secureCopy(
        [](const Request& request, int) {
            return dltest::serveContent(request, kContent, "\"s\"");
        },
        certificates->valid);
    const std::string document =
        metalink("<file name=\"disc.iso\"><hash type=\"sha-256\">" + dltest::sha256Hex(kContent) +
                 "</hash><url priority=\"1\">" + copies_[0]->url("/a/disc.iso") +
                 "</url><url priority=\"2\">" + secureCopy.url("/s/disc.iso") + "</url></file>");
    const dltest::TestServer documents(
        [&](const Request& request, int) {
            Reply reply = dltest::serveContent(request, document, "\"doc\"");
            reply.headers.emplace_back("Content-Type", "application/metalink4+xml");
            return reply;
        },
        certificates->valid);
    download::Options options;
    options.caFile = certificates->authority.string();
    const auto result =
        download::downloadToFile(documents.url("/set.meta4"), folder_.path(), observer_, options);
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_TRUE(dltest::readFile(folder_.path() / "disc.iso") == kContent);
    EXPECT_EQ(asked(0), 0u) << "the plain http copy";
    EXPECT_GT(secureCopy.requests().size(), 0u);
}

class QuittingObserver : public dltest::RecordingObserver {
  public:
    QuittingObserver() { keepOnStop = true; }
};

// A quit keeps what arrived of the described file, and the next download
// of the document continues it.
TEST_F(FollowingMetalink, AQuitKeepsWhatArrivedForTheNextDownloadToContinue) {
    describe("disc.iso");
    QuittingObserver quitting;
    quitting.stopAfterBytes = 512 * 1024;
    download::Options options;
    options.minSliceBytes = 128 * 1024;
    const auto stopped =
        download::downloadToFile(documents_->url("/set.meta4"), folder_.path(), quitting, options);
    EXPECT_EQ(stopped.kind(), Failure::Cancelled) << stopped.message();
    EXPECT_GT(stopped.keptBytes(), 0u) << stopped.message();

    const auto result = fetch();
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_GT(observer_.continuedFrom(), 0u);
    EXPECT_EQ(folder_.names(), std::set<std::string>{"disc.iso"});
    EXPECT_TRUE(dltest::readFile(folder_.path() / "disc.iso") == kContent);
}

TEST_F(FollowingMetalink, ADocumentThatCannotBeFollowedSavesNothingAndSaysWhy) {
    struct Case {
        std::string document;
        const char* message;
        const char* mediaType = "application/metalink4+xml";
    };
    const Case cases[] = {
        {metalink("<file name=\"a\"><url>http://a.example/a</url></file>"
                  "<file name=\"b\"><url>http://a.example/b</url></file>"),
         "The Metalink document from 127.0.0.1 describes 2 files, and only one file is "
         "downloaded at a time."},
        {metalink3("<file name=\"a\"><resources><url>http://a.example/a</url></resources></file>"
                   "<file name=\"b\"><resources><url>http://a.example/b</url></resources></file>"),
         "The Metalink document from 127.0.0.1 describes 2 files, and only one file is "
         "downloaded at a time.",
         "application/metalink+xml"},
        {"<html><body>Not found</body></html>",
         "The Metalink document from 127.0.0.1 is not a Metalink 3 or 4 document.",
         "application/metalink+xml"},
        // A hash a document declares is never silently passed over.
        {metalink("<file name=\"disc.iso\"><hash type=\"sha-256\">" +
                  dltest::sha256Hex(kContent).substr(1) + "</hash><url>" +
                  copies_[0]->url("/a/disc.iso") + "</url></file>"),
         "The Metalink document from 127.0.0.1 gives a SHA-256 checksum that cannot be read."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        serveDocument(c.document, c.mediaType);
        const auto result = fetch();
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.message(), c.message);
        EXPECT_EQ(folder_.names(), std::set<std::string>{});
    }
}

// A document's copies are no nearer this machine than the server it came
// from, the first copy as much as the others: one from out on a network
// never sends the download to this machine's own services.
TEST_F(FollowingMetalink, ADocumentFromOutThereNamesNoCopyOnThisMachine) {
    const auto outward = dltest::outwardAddress();
    if (!outward) {
        GTEST_SKIP() << "this machine has no IPv4 address beside loopback's to serve from";
    }
    const dltest::TestServer outwardCopy(
        [](const Request& request, int) {
            Reply reply = dltest::serveContent(request, kContent, "\"o\"");
            reply.pace = std::chrono::milliseconds(10);
            return reply;
        },
        std::nullopt, *outward);
    struct Case {
        const char* what;
        int loopbackPriority;  // of the copy on loopback; the outward one's is 2
        bool saved;
    };
    const Case cases[] = {
        {"a second copy on loopback", 3, true},
        {"a first copy on loopback", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string document = metalink(
            "<file name=\"disc.iso\"><hash type=\"sha-256\">" + dltest::sha256Hex(kContent) +
            "</hash><url priority=\"2\">" + outwardCopy.url("/o/disc.iso") +
            "</url><url priority=\"" + std::to_string(c.loopbackPriority) + "\">" +
            copies_[0]->url("/a/disc.iso") + "</url></file>");
        documents_ = std::make_unique<dltest::TestServer>(
            [=](const Request& request, int) {
                Reply reply = dltest::serveContent(request, document, "\"doc\"");
                reply.headers.emplace_back("Content-Type", "application/metalink4+xml");
                return reply;
            },
            std::nullopt, *outward);
        const auto result = fetch();
        EXPECT_EQ(asked(0), 0u) << "the copy on loopback";
        if (c.saved) {
            ASSERT_TRUE(result.ok()) << result.message();
            EXPECT_TRUE(dltest::readFile(folder_.path() / "disc.iso") == kContent);
            std::filesystem::remove(folder_.path() / "disc.iso");
        } else {
            EXPECT_EQ(result.message(),
                      "The copy at 127.0.0.1 is on this computer or its own network, which a "
                      "Metalink document from farther away may not send a download to.");
            EXPECT_EQ(folder_.names(), std::set<std::string>{});
        }
    }
}

TEST_F(FollowingMetalink, ANameThatWouldLeaveTheFolderIsMadeSafe) {
    describe("../../escaped.iso");
    const auto result = fetch();
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(folder_.names(), std::set<std::string>{"escaped.iso"});
}

}  // namespace
