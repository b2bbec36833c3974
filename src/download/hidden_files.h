#pragma once

#include <sys/stat.h>

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "unique_fd.h"

namespace download {

// The hidden files a download keeps in its destination's folder, all named
// ".veltrane-*" so that one sweep knows them:
//   .veltrane-<random>.tmp   a file being written; locked before it has this
//                            name and while its writer runs
//   .veltrane-<random>.new   the same, for the moment between its making and
//                            its lock, where a folder cannot make a file
//                            without a name
//   .veltrane-<key>.part     the bytes of a download that failed, was stopped
//                            or is being written, and what they are, kept to
//                            be continued; locked while a download writes it
//   .veltrane-<key>.claim    a name a running download into the folder will
//                            save under; locked while it runs
// A folder may be shared with other users (as /tmp is), so none of these is
// ever taken for the person's own by its name alone.

struct HiddenFile {
    UniqueFd fd;
    std::string name;  // in the folder it was made in
};

// A new temporary file in folder, open for reading and writing and locked
// before it has its name, so that no sweep removes it while this process
// holds it. mode is reduced by the umask. Nothing, with errno set, when the folder refuses a new
// file.
std::optional<HiddenFile> createTemporary(int folderFd, mode_t mode);

// Gives the file at from the name to, unless something already has that
// name: then EEXIST. Otherwise 0, or the errno of the failure.
int renameWithoutReplacing(int folderFd, const std::string& from, const std::string& to);

// How giving a download's own file another name ended.
enum class Renamed {
    Done,       // the new name holds the file
    NameTaken,  // something else has the new name, which was not to be replaced
    NotOwn,     // the old name, or right after the rename the new one, held another file
    Failed,     // the folder refused; errno tells why
};

// Whether a rename may replace what has the new name.
enum class Replacing { No, Yes };

// Gives fd's file, found under from in folder, the name to, replacing what
// has it where replacing says so, and proves afterwards that to names fd's
// file. In a folder that others may write without the sticky bit (a team
// folder) anyone may rename a file of their own over from at any moment;
// a rename that moved another user's file is undone, and a file it
// replaced is put back, so that theirs never stands under to for this
// download's. Where another download of the user's took to meanwhile, as
// a later rename would, it keeps it.
Renamed renameOwnFile(int folderFd, const std::string& from, const std::string& to, int fd,
                      Replacing replacing);

// Gives fd's file, found under name in folder, a temporary name of its own,
// which no other download ever renames anything to. Nothing, with nothing
// changed, when what stood under name was not fd's file (another download
// put its own there meanwhile) or the folder refused.
std::optional<std::string> moveToTemporaryName(int folderFd, const std::string& name, int fd);

// A short key for texts, the same on every machine and in every build, as
// the names of hidden files that stand for them need.
std::string hiddenKey(std::initializer_list<std::string_view> texts);

std::string keptPartName(std::string_view key);
// The claim a running download holds on the name it will save under.
std::string nameClaimName(std::string_view name);

// name in folder, opened without following a link and returned only when
// what was opened is provably the running user's own: a regular file with
// one link, owned by the user, that nobody else may write. Anyone else who
// can write the folder could otherwise choose its bytes or keep a way to
// change them. flags are those of open(2), without O_CREAT.
UniqueFd openOwnFile(int folderFd, const std::string& name, int flags);

// True when fd's file is the one that name in folder stands for now.
bool isStillNamed(int folderFd, const std::string& name, int fd);

// Takes the lock that marks a hidden file as in use; false when another
// process holds it.
bool lockHiddenFile(int fd);

// Kept parts untouched for this long are removed by the next download into their folder.
constexpr std::chrono::seconds kKeptPartLifetime = std::chrono::hours(24 * 7);

// Removes the person's own hidden files that nothing needs any more: the
// temporary files of downloads that died (no process holds their lock) and
// kept parts and records untouched for longer than keptLifetime. Other
// users' files are theirs to remove. A temporary file nobody holds is dead
// however young.
void sweepHiddenFiles(int folderFd, std::chrono::seconds keptLifetime = kKeptPartLifetime);

// The names of the kept parts in the folder, whoever's they are.
std::vector<std::string> keptPartNamesIn(int folderFd);

}  // namespace download
