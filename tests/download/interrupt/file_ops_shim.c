// Loaded before libc into a download's process (LD_PRELOAD), it writes down
// the order of the file operations that make a record trustworthy, and can
// kill the process at the n-th of one of them:
//   VELTRANE_SHIM_LOG=path        "W fd offset length" after each data write,
//                                 "S fd" before each flush, and for a record
//                                 "R fd offset length" then its bytes
//   VELTRANE_SHIM_KILL=op:n       SIGKILL just before the n-th op, one of
//                                 flush, record, read, rename (to a name
//                                 that is not hidden: the final one)
//   VELTRANE_SHIM_SLOW_FLUSH=ms   every flush takes this much longer, as on
//                                 a slow USB stick
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char kRecordStart[] = "veltrane-checkpoint ";

static atomic_int counts[4];
enum { kFlush, kRecord, kRead, kRename };
static const char* const kNames[] = {"flush", "record", "read", "rename"};

static void maybeKill(int op) {
    const char* kill = getenv("VELTRANE_SHIM_KILL");
    const int count = atomic_fetch_add(&counts[op], 1) + 1;
    if (kill == NULL) {
        return;
    }
    const size_t length = strlen(kNames[op]);
    if (strncmp(kill, kNames[op], length) == 0 && kill[length] == ':' &&
        atoi(kill + length + 1) == count) {
        raise(SIGKILL);
    }
}

// One write(2) a line (and a record's bytes), with O_APPEND: the threads'
// lines never mix.
static void logLine(const char* line, const void* extra, size_t extraLength) {
    const char* path = getenv("VELTRANE_SHIM_LOG");
    if (path == NULL) {
        return;
    }
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    const size_t lineLength = strlen(line);
    char* all = malloc(lineLength + extraLength);
    if (all != NULL) {
        memcpy(all, line, lineLength);
        if (extraLength > 0) {
            memcpy(all + lineLength, extra, extraLength);
        }
        (void)!write(fd, all, lineLength + extraLength);
        free(all);
    }
    close(fd);
}

static int isRecord(const void* data, size_t size) {
    return size >= sizeof kRecordStart - 1 &&
           memcmp(data, kRecordStart, sizeof kRecordStart - 1) == 0;
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
    static ssize_t (*real)(int, const void*, size_t, off_t);
    if (real == NULL) {
        real = (ssize_t(*)(int, const void*, size_t, off_t))dlsym(RTLD_NEXT, "pwrite");
    }
    char line[96];
    if (isRecord(data, size)) {
        maybeKill(kRecord);
        snprintf(line, sizeof line, "R %d %lld %zu\n", fd, (long long)offset, size);
        logLine(line, data, size);
        return real(fd, data, size, offset);
    }
    const ssize_t written = real(fd, data, size, offset);
    if (written > 0) {
        snprintf(line, sizeof line, "W %d %lld %zd\n", fd, (long long)offset, written);
        logLine(line, NULL, 0);
    }
    return written;
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset) {
    return pwrite(fd, data, size, offset);
}

static void beforeFlush(int fd) {
    maybeKill(kFlush);
    const char* slow = getenv("VELTRANE_SHIM_SLOW_FLUSH");
    if (slow != NULL) {
        usleep((useconds_t)atoi(slow) * 1000);
    }
    char line[32];
    snprintf(line, sizeof line, "S %d\n", fd);
    logLine(line, NULL, 0);
}

int fdatasync(int fd) {
    static int (*real)(int);
    if (real == NULL) {
        real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    }
    beforeFlush(fd);
    return real(fd);
}

int fsync(int fd) {
    static int (*real)(int);
    if (real == NULL) {
        real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    }
    beforeFlush(fd);
    return real(fd);
}

ssize_t pread(int fd, void* data, size_t size, off_t offset) {
    static ssize_t (*real)(int, void*, size_t, off_t);
    if (real == NULL) {
        real = (ssize_t(*)(int, void*, size_t, off_t))dlsym(RTLD_NEXT, "pread");
    }
    maybeKill(kRead);
    return real(fd, data, size, offset);
}

ssize_t pread64(int fd, void* data, size_t size, off_t offset) {
    return pread(fd, data, size, offset);
}

// The download's own hidden files are renamed while it runs; the rename
// that saves it gives a name that is not hidden.
static void beforeRename(const char* to) {
    const char* slash = strrchr(to, '/');
    if ((slash != NULL ? slash[1] : to[0]) != '.') {
        maybeKill(kRename);
    }
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    static int (*real)(int, const char*, int, const char*);
    if (real == NULL) {
        real = (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
    }
    beforeRename(to);
    return real(fromFolder, from, toFolder, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
    static int (*real)(int, const char*, int, const char*, unsigned);
    if (real == NULL) {
        real = (int (*)(int, const char*, int, const char*, unsigned))dlsym(RTLD_NEXT, "renameat2");
    }
    beforeRename(to);
    return real(fromFolder, from, toFolder, to, flags);
}
