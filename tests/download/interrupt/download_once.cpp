// Downloads one address with the engine in a process of its own, so that a
// test can kill it at a chosen moment and download again.
//   download_once URL DESTINATION [connections] [checkpoint-bytes] [retries] [stall-ms]
// Prints "saved PATH", or "failed KIND KEPT MESSAGE" and exits with 1.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "download/download.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s URL DESTINATION [connections] [checkpoint-bytes] [retries]\n",
                     argv[0]);
        return 2;
    }
    download::Options options;
    options.firstRetryWait = std::chrono::milliseconds(1);
    if (argc > 3) {
        options.maxConnections = std::atoi(argv[3]);
    }
    if (argc > 4) {
        options.checkpointEveryBytes = std::strtoull(argv[4], nullptr, 10);
    }
    if (argc > 5) {
        options.maxRetries = std::atoi(argv[5]);
    }
    if (argc > 6) {
        options.stallTimeout = std::chrono::milliseconds(std::atoi(argv[6]));
    }
    download::Observer observer;
    const download::Result result = download::downloadToFile(argv[1], argv[2], observer, options);
    if (result.ok()) {
        std::printf("saved %s\n", result.savedTo().c_str());
        return 0;
    }
    std::printf("failed %d %llu %s\n", static_cast<int>(result.kind()),
                static_cast<unsigned long long>(result.keptBytes()), result.message().c_str());
    return 1;
}
