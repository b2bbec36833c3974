// What the person is told to do when the folder refused the file: the same
// words whether that was found before the transfer began or during it.
#include <gtest/gtest.h>

#include "failure_message.h"
#include "mistakes.h"

namespace {

using download::Failure;
using download::Result;

struct Row {
    const char* name;
    Failure kind;
    const char* told;  // the engine's words for it
    const char* advice;
};

const Row kRows[] = {
    {"a read-only disk", Failure::ReadOnlyDisk,
     "The disk holding the folder /media/cd can only be read (it is mounted read-only).",
     "Type a folder on another disk in Save To."},
    {"a full disk", Failure::DiskFull, "The disk holding the folder /home/me is full.",
     "Make room on that disk, or type a folder on another disk in Save To."},
    {"a disk quota used up", Failure::DiskFull,
     "Your share of the disk holding the folder /home/me is used up (your disk quota is "
     "reached).",
     "Make room on that disk, or type a folder on another disk in Save To."},
    {"a missing permission", Failure::NotAllowedToWrite,
     "You are not allowed to write in the folder /home/me/ro.",
     "Type a folder of yours in Save To."},
    {"a folder of another user", Failure::NotAllowedToWrite,
     "The folder /opt belongs to another user (root), and you are not allowed to write in it.",
     "Type a folder of yours in Save To."},
};

TEST(FolderAdvice, ARefusalBeforeTheTransferSaysWhatToChangeInSaveTo) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        const Mistake mistake = RefusalMistake(Result::failure(row.kind, row.told));
        EXPECT_EQ(mistake.text, std::string(row.told) + "\n\n" + row.advice);
        EXPECT_EQ(mistake.field, Field::Folder);
    }
}

TEST(FolderAdvice, AFailureDuringTheTransferSaysItToo) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FailureMessage(Result::failure(row.kind, row.told), "http://x/f", "/home/me"),
                  std::string("The download of http://x/f failed.\n\n") + row.told + "\n\n" +
                      row.advice +
                      "\n\nNothing was saved to /home/me, and any file already there was left "
                      "as it was.");
    }
}

TEST(FolderAdvice, OtherFailuresDuringTheTransferGetNoneOfIt) {
    // Once the transfer began, a bad address is one the server redirected to,
    // which no correction in Download URL mends.
    for (const Failure kind : {Failure::BadAddress, Failure::UnsupportedProtocol}) {
        SCOPED_TRACE(static_cast<int>(kind));
        EXPECT_EQ(FailureMessage(Result::failure(kind, "It failed."), "http://x/f", "/home/me"),
                  "The download of http://x/f failed.\n\nIt failed.\n\nNothing was saved to "
                  "/home/me, and any file already there was left as it was.");
    }
}

}  // namespace
