/*
 * Pins down, word for word, the text FailureMessage returns for a failed Result, the address asked
 * for and the destination. The expected strings fix both the wording and the order of the
 * paragraphs, which are parted by blank lines: the address, the engine's words, an optional note,
 * then what was not saved.
 */
#include "failure_message.h"

#include <gtest/gtest.h>

namespace {

using download::Failure;
using download::Result;

TEST(FailureMessage, NamesTheFileAndWhatWasKept) {
    const struct {
        const char* name;
        // withFile replaces the destination in the last paragraph with the file's full path. The
        // third row also passes 3 * 1024 * 1024 bytes kept, yet the expected text holds the size
        // only once, inside the engine's own sentence.
        Result result;
        const char* expected;
    } cases[] = {
        {"before the file's name is known, the destination is named",
         Result::failure(Failure::HostNotFound, "The host name x could not be found."),
         "The download of http://x/f failed.\n\nThe host name x could not be found.\n\n"
         "Nothing was saved to /home/me, and any file already there was left as it was."},
        {"a name the server gave is named",
         Result::failure(Failure::ServerAnswered, "The server answered 403 \"Forbidden\".")
             .withFile("/home/me/report.pdf"),
         "The download of http://x/f failed.\n\nThe server answered 403 \"Forbidden\".\n\n"
         "Nothing was saved to /home/me/report.pdf, and any file already there was left as it "
         "was."},
        {"what is kept is told in the engine's words, before what was not saved",
         Result::failure(Failure::ConnectionFailed,
                         "The connection to x was lost. What has arrived (3.0 MiB) is kept: "
                         "downloading the same address to the same place again continues it.")
             .withFile("/home/me/big.iso", 3 * 1024 * 1024),
         "The download of http://x/f failed.\n\nThe connection to x was lost. What has arrived "
         "(3.0 MiB) is kept: downloading the same address to the same place again continues "
         "it.\n\nNothing was saved to /home/me/big.iso, and any file already there was left as "
         "it was."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FailureMessage(c.result, "http://x/f", "/home/me"), c.expected);
    }
}

// The optional fourth argument becomes a paragraph of its own between the engine's words and the
// closing one. The calls above leave it out and expect no empty paragraph in its place.
TEST(FailureMessage, ANoteFollowsWhatWentWrong) {
    EXPECT_EQ(FailureMessage(Result::failure(Failure::HostNotFound, "No host x."), "https://x/f",
                             "/home/me", "It was tried as https://x/f."),
              "The download of https://x/f failed.\n\nNo host x.\n\nIt was tried as "
              "https://x/f.\n\nNothing was saved to /home/me, and any file already there was "
              "left as it was.");
}

}  // namespace
