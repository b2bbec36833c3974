// The floor the engine is measured against: one bare libcurl transfer with a
// 512 KiB receive buffer, writing each chunk with write(2), and nothing else
// (no temporary file, retries, progress or checks).
// Usage: bare_loop_bench URL DEST.
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace {

std::size_t writeChunk(char* data, std::size_t, std::size_t size, void* fd) {
    std::size_t left = size;
    while (left > 0) {
        const ssize_t written = ::write(*static_cast<int*>(fd), data, left);
        if (written <= 0) {
            return 0;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return size;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s URL DEST\n", argv[0]);
        return 2;
    }
    int fd = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        std::perror(argv[2]);
        return 1;
    }
    curl_global_init(CURL_GLOBAL_ALL);
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, argv[1]);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 512L * 1024);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &writeChunk);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &fd);
    const CURLcode code = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    ::close(fd);
    if (code != CURLE_OK) {
        std::fprintf(stderr, "%s\n", curl_easy_strerror(code));
        return 1;
    }
    return 0;
}
