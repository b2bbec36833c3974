#include "file_mode.h"

#include <unistd.h>

#include <fstream>
#include <string>

namespace download {

namespace {

// The process's umask, read without changing it: umask(2) can only be read
// by setting it, which would race with every other thread making files.
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string field;
    while (status >> field) {
        if (field == "Umask:") {
            unsigned mask = 022;
            status >> std::oct >> mask;
            return static_cast<mode_t>(mask & 0777);
        }
    }
    return 022;
}

}  // namespace

mode_t newFileMode() {
    return 0666 & ~currentUmask();
}

mode_t carryOwnerAndMode(int fd, const struct stat& existing) {
    if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
        (void)::fchown(fd, static_cast<uid_t>(-1), existing.st_gid);
    }
    mode_t mode = existing.st_mode & 07777;
    struct stat now {};
    if (::fstat(fd, &now) != 0 || now.st_uid != existing.st_uid) {
        mode &= ~S_ISUID;
    }
    if (::fstat(fd, &now) != 0 || now.st_gid != existing.st_gid) {
        mode &= ~S_ISGID;
    }
    return mode;
}

bool othersMayWrite(const struct stat& status) {
    return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace download
