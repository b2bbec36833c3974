// Checksums a server sends: parsed from both header forms, and proven on the
// finished file before it is saved, with one connection, several, or after a
// resume. A mismatch saves nothing and leaves the file that was there.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <string>

#include "digest_header.h"
#include "download/download.h"
#include "test_server.h"
#include "test_support.h"

namespace {

using dltest::Reply;
using dltest::Request;
using download::DigestAlgorithm;
using download::Failure;

// EVP_EncodeBlock writes four characters for every started group of three bytes and then a
// terminating NUL, so the buffer needs one byte more than the text. A 32-byte hash gives 4 * ((32
// + 2) / 3) = 44 characters in a buffer of 45.
std::string base64(const std::string& bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int size = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size()));
    // The returned size leaves out the NUL, so this cuts it off; left in, it would end up inside
    // the header values built from the text.
    text.resize(static_cast<std::size_t>(size));
    return text;
}

// Returns the 32 raw bytes, not hex digits: base64() encodes them for a header, and the parser's
// decoded bytes are compared with them directly.
std::string sha256(const std::string& data) {
    std::string hash(SHA256_DIGEST_LENGTH, '\0');
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
           reinterpret_cast<unsigned char*>(hash.data()));
    return hash;
}

std::string sha512(const std::string& data) {
    std::string hash(SHA512_DIGEST_LENGTH, '\0');
    SHA512(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
           reinterpret_cast<unsigned char*>(hash.data()));
    return hash;
}

// These serve twice: as the expected hashes in the parsing test, and as well-formed checksums that
// are wrong for kContent in the download tests. The order matters, since the constants are
// initialized from top to bottom and the base64 forms read the hashes.
const std::string kHash256 = sha256("abc");
const std::string kHash512 = sha512("abc");
const std::string kBase256 = base64(kHash256);
const std::string kBase512 = base64(kHash512);

struct ParseCase {
    const char* name;
    bool reprDigest;  // else Digest
    std::string text;
    std::optional<DigestAlgorithm> algorithm;  // nothing: ignored
};

TEST(DigestHeaders, AreReadInBothForms) {
    // The row that prefers SHA-512 lists SHA-256 first, so taking the first known entry would fail
    // it. The row of the wrong length puts a 64-byte hash under sha-256: its base64 is valid and
    // only the decoded size gives it away.
    const ParseCase cases[] = {
        {"Repr-Digest with SHA-256", true, "sha-256=:" + kBase256 + ":", DigestAlgorithm::Sha256},
        {"Repr-Digest prefers SHA-512", true,
         "sha-256=:" + kBase256 + ":, sha-512=:" + kBase512 + ":", DigestAlgorithm::Sha512},
        {"Repr-Digest with parameters", true, "sha-256=:" + kBase256 + ":;x=1",
         DigestAlgorithm::Sha256},
        {"Repr-Digest with only weak algorithms", true,
         "md5=:kAFQmDzST7DWlj99KOF/cg==:, sha=:qZk+NkcGgWq6PiVxeFDCbJzQ2J0=:", std::nullopt},
        {"Repr-Digest whose value is not a byte sequence", true, "sha-256=" + kBase256,
         std::nullopt},
        {"Repr-Digest of the wrong length", true, "sha-256=:" + kBase512 + ":", std::nullopt},
        {"Repr-Digest that is not base64", true,
         "sha-256=:not*base64*at*all*here*xx:", std::nullopt},
        {"Digest with SHA-256 in capitals", false, "SHA-256=" + kBase256, DigestAlgorithm::Sha256},
        {"Digest beside MD5", false, "MD5=kAFQmDzST7DWlj99KOF/cg==, sha-512=" + kBase512,
         DigestAlgorithm::Sha512},
        {"Digest with an unknown algorithm", false, "UNIXsum=30637", std::nullopt},
        {"An empty header", false, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = c.reprDigest ? download::parseReprDigest(c.text)
                                         : download::parseInstanceDigest(c.text);
        // Both must be present or both absent before either is dereferenced below. A failure here
        // ends the whole test, so the rows after it do not run.
        ASSERT_EQ(parsed.has_value(), c.algorithm.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->algorithm, *c.algorithm);
            EXPECT_EQ(parsed->bytes, *c.algorithm == DigestAlgorithm::Sha512 ? kHash512 : kHash256);
        }
    }
}

// 2 MiB is eight times the minSliceBytes of 256 KiB set below, which leaves room to split the file
// between connections.
const std::string kContent = dltest::patternedContent(2 * 1024 * 1024, 'd');
const std::string kOldFile = "the file that was there before";
// The quotes are part of the entity tag. Every answer carries the same one, so that ranges from
// different requests count as parts of one version.
const std::string kEtag = "\"d1\"";

// matches tells whether the file has to be saved. That is also true for a header that is ignored,
// not only for one whose hash equals the content's.
struct ProofCase {
    const char* name;
    std::string header;
    std::string value;
    bool matches;
};

// Has to stay below kContent and kBase256, which its rows read while the program initializes its
// globals.
const ProofCase kProofs[] = {
    {"Repr-Digest SHA-256 that matches", "Repr-Digest",
     "sha-256=:" + base64(sha256(kContent)) + ":", true},
    {"Repr-Digest SHA-512 that matches", "Repr-Digest",
     "sha-512=:" + base64(sha512(kContent)) + ":", true},
    {"Repr-Digest that does not match", "Repr-Digest", "sha-256=:" + kBase256 + ":", false},
    {"Digest SHA-256 that matches", "Digest", "SHA-256=" + base64(sha256(kContent)), true},
    {"Digest SHA-512 that does not match", "Digest", "SHA-512=" + kBase512, false},
    {"A weak algorithm is not trusted to refuse a file", "Digest",
     "MD5=kAFQmDzST7DWlj99KOF/cg==", true},
};

// How the file arrives: all on one connection, over several, or resumed.
enum class Delivery { OneConnection, SeveralConnections, Resumed };

class ChecksumProof : public testing::TestWithParam<std::tuple<ProofCase, Delivery>> {};

TEST_P(ChecksumProof, SavesOnlyAMatchingFile) {
    const auto& [proof, delivery] = GetParam();
    dltest::TestServer server([&](const Request& request, int index) {
        Reply reply = dltest::serveContent(request, kContent, kEtag);
        // Partial answers get the header too. Its value is the hash of the whole file, not of the
        // bytes in that answer, so the same value fits every request.
        reply.headers.emplace_back(proof.header, proof.value);
        if (delivery == Delivery::SeveralConnections) {
            reply.pace = std::chrono::milliseconds(5);
        }
        // Only the first answer is cut, after 300000 of 2097152 bytes. The download has to fetch
        // the rest with another request inside the same downloadToFile call, and the checksum then
        // covers bytes from both.
        if (delivery == Delivery::Resumed && index == 0) {
            reply.cutAfter = 300000;
        }
        return reply;
    });
    dltest::TempFolder folder;
    const auto destination = folder / "saved.bin";
    dltest::writeFile(destination, kOldFile);
    download::Options options;
    options.minSliceBytes = 256 * 1024;
    options.firstRetryWait = std::chrono::milliseconds(5);
    if (delivery != Delivery::SeveralConnections) {
        // On a loaded machine a loopback answer can take long enough to look
        // like a far server's, which would open more connections.
        options.maxConnections = 1;
    }
    dltest::RecordingObserver observer;
    const auto result =
        download::downloadToFile(server.url("/f.bin"), destination, observer, options);
    if (proof.matches) {
        ASSERT_TRUE(result.ok()) << result.message();
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 2 MiB strings when they
        // differ.
        EXPECT_TRUE(dltest::readFile(destination) == kContent);
    } else {
        EXPECT_EQ(result.kind(), Failure::ChecksumMismatch);
        EXPECT_NE(result.message().find("does not match the"), std::string::npos)
            << result.message();
        EXPECT_EQ(dltest::readFile(destination), kOldFile);
    }
    // Holds for both outcomes: beside the destination, no partial file or other leftover may
    // remain.
    EXPECT_EQ(folder.names(), std::set<std::string>{"saved.bin"});
    // Proves that the delivery took place as the row names it: a single request for OneConnection,
    // at least two for the others. On one connection it also shows that a mismatch does not make
    // the download fetch the file again.
    EXPECT_EQ(server.requests().size() > 1, delivery != Delivery::OneConnection);
}

// The enum's value indexes kDeliveries, so the names must stay in the order of Delivery. The
// suffix keeps the three tests of one proof apart, as gtest needs unique names.
std::string proofName(const testing::TestParamInfo<std::tuple<ProofCase, Delivery>>& row) {
    static const char* kDeliveries[] = {"one_connection", "several_connections", "resumed"};
    return dltest::rowName(std::get<0>(row.param).name) + "_" +
           kDeliveries[static_cast<int>(std::get<1>(row.param))];
}

// Six proofs times three deliveries make 18 tests.
INSTANTIATE_TEST_SUITE_P(Server, ChecksumProof,
                         testing::Combine(testing::ValuesIn(kProofs),
                                          testing::Values(Delivery::OneConnection,
                                                          Delivery::SeveralConnections,
                                                          Delivery::Resumed)),
                         proofName);

// Every checksum told for the file must agree: in the trailers after a
// chunked body, in the answers to the ranges after the first, and with the first
// response's; where the first told none, the others' are proven. A checksum
// that fails ends the download at once, keeping nothing, also when the
// connection that told it was the last one running, whose end leaves
// nobody to fetch the rest.
TEST(ChecksumSources, AreAllReadAndMustAgree) {
    const std::string right = "sha-256=:" + base64(sha256(kContent)) + ":";
    const std::string wrong = "sha-256=:" + kBase256 + ":";
    // Both failures have the kind ChecksumMismatch, so only the message tells them apart: "does
    // not match" when the content's hash differs from the told one, "two different" when two told
    // checksums disagree.
    const struct {
        const char* name;
        std::string trailer;    // on a chunked first answer; empty: not chunked
        std::string first;      // Repr-Digest of the first answer; empty: none
        std::string eachRange;  // Repr-Digest of every extra connection's answer
        bool paced;             // so that extra connections run beside the first
        const char* failure;    // part of the message; nothing: saved
    } cases[] = {
        {"a right checksum in the trailers", right, "", "", false, nullptr},
        {"a wrong checksum in the trailers", wrong, "", "", false, "does not match the SHA-256"},
        {"trailers that contradict the headers", wrong, right, "", false, "two different SHA-256"},
        {"extra connections tell the same checksum", "", right, right, true, nullptr},
        {"extra connections tell another checksum", "", right, wrong, true,
         "two different SHA-256"},
        {"the last connection running tells another checksum", "", right, wrong, false,
         "two different SHA-256"},
        {"only extra connections tell one, and it is wrong", "", "", wrong, true,
         "does not match the SHA-256"},
        {"only extra connections tell one, and it is right", "", "", right, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dltest::TestServer server([&](const Request& request, int) {
            Reply reply = dltest::serveContent(request, kContent, kEtag);
            // A request that does not ask from the start is taken for an extra connection's, and
            // gets eachRange in place of first. The trailer goes only on an answer from the start.
            const bool range = !dltest::asksFromTheStart(request);
            const std::string& told = range ? c.eachRange : c.first;
            if (!told.empty()) {
                reply.headers.emplace_back("Repr-Digest", told);
            }
            if (!range && !c.trailer.empty()) {
                reply.trailers.emplace_back("Repr-Digest", c.trailer);
            }
            reply.pace = std::chrono::milliseconds(c.paced ? 5 : 0);
            return reply;
        });
        dltest::TempFolder folder;
        // maxConnections keeps its default here, unlike in the single-connection runs above,
        // because the rows with eachRange need extra connections.
        download::Options options;
        options.minSliceBytes = 256 * 1024;
        options.firstRetryWait = std::chrono::milliseconds(5);
        dltest::RecordingObserver observer;
        const auto result =
            download::downloadToFile(server.url("/f.bin"), folder / "f.bin", observer, options);
        if (c.failure == nullptr) {
            ASSERT_TRUE(result.ok()) << result.message();
            EXPECT_TRUE(dltest::readFile(folder / "f.bin") == kContent);
        } else {
            EXPECT_EQ(result.kind(), Failure::ChecksumMismatch) << result.message();
            EXPECT_NE(result.message().find(c.failure), std::string::npos) << result.message();
            // No old file was written in this test, so a failed download must leave the folder
            // entirely empty.
            EXPECT_TRUE(folder.names().empty()) << "nothing is saved or kept";
            EXPECT_TRUE(observer.retries().empty()) << "never tried again";
        }
        // Guards against a row that passes without testing anything: had the first connection
        // brought the whole file, the row where all tell the same checksum would succeed with no
        // eachRange value ever sent.
        if (!c.eachRange.empty()) {
            const auto requests = server.requests();
            EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const Request& r) {
                return !dltest::asksFromTheStart(r);
            })) << "the case needs range requests after the first";
        }
    }
}

}  // namespace
