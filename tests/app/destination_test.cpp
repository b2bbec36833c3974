/*
 * Checks the text functions that turn what is typed in Save To and the file name into a path.
 * Tables of inputs and expected results are run row by row, and SCOPED_TRACE puts the row's name
 * into a failure.
 */
#include "destination.h"

#include <gtest/gtest.h>

namespace {

struct JoinCase {
    const char* name;
    const char* saveTo;
    const char* fileName;
    const char* expected;
};

// Separators already there are kept as they are: "/tmp//" and "x" give "/tmp//x", with nothing
// added and nothing collapsed.
const JoinCase kJoinCases[] = {
    {"a folder ending in a separator takes the name as is", "C:/", "setup.exe", "C:/setup.exe"},
    {"a folder without a separator gets one", "C:/Downloads", "setup.exe",
     "C:/Downloads/setup.exe"},
    {"an empty file name leaves the folder alone", "/tmp/downloads", "", "/tmp/downloads"},
    {"an empty folder leaves the file name alone", "", "setup.exe", "setup.exe"},
    {"texts are not trimmed", " /tmp ", " a b ", " /tmp / a b "},
    {"only one separator is added after a doubled one", "/tmp//", "x", "/tmp//x"},
    {"both empty stay empty", "", "", ""},
};

TEST(JoinDestination, FolderAndFileNameAreJoinedWithOneSeparator) {
    for (const JoinCase& row : kJoinCases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(JoinDestination(row.saveTo, row.fileName), row.expected);
    }
}

// Home is passed in, so the result does not hang on who runs the test. "~/" loses its slash and
// gives "/home/me".
TEST(WithHomeExpanded, ALeadingTildeIsHome) {
    const struct {
        const char* name;
        const char* saveTo;
        const char* expected;
    } rows[] = {
        {"a tilde alone is home", "~", "/home/me"},
        {"a tilde and a slash start at home", "~/Downloads", "/home/me/Downloads"},
        {"a tilde and a slash alone are home", "~/", "/home/me"},
        {"another person's home is left alone", "~ann/Downloads", "~ann/Downloads"},
        {"a tilde further in is a letter", "/srv/~/files", "/srv/~/files"},
        {"a path without one is left alone", "/tmp", "/tmp"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(WithHomeExpanded(row.saveTo, "/home/me"), row.expected);
    }
}

// A file directly under the root has no named folder, so the root itself, "/", is the answer.
TEST(FolderNameOf, IsTheLastPartOfTheFilesFolder) {
    EXPECT_EQ(FolderNameOf("/home/me/Downloads/big.iso"), "Downloads");
    EXPECT_EQ(FolderNameOf("/big.iso"), "/");
}

}  // namespace
