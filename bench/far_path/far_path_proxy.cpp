// Relays TCP connections from ADDRESS:LISTEN to a server on
// ADDRESS:UPSTREAM as if across a long path: every byte arrives half a
// round trip after it was sent, and each connection may have at most WINDOW
// bytes from the server in flight, so it carries at most WINDOW per round
// trip. Bytes pass untouched, so TLS and HTTP/2 go through as they are.
//
// Usage: far_path_proxy --listen LISTEN --upstream UPSTREAM --rtt-ms RTT
//                       --window-bytes WINDOW --count-file PATH
//                       [--address ADDRESS]
//
// ADDRESS is 127.0.0.1 unless given; another of loopback's addresses gives a
// server that listens there (a mirror of the first, say) a path of its own.
//
// PATH always holds "server_bytes=N connections=C open=K": the bytes the
// server sent through the path and the connections relayed since the start,
// and how many are still open. It appears once the proxy listens, and
// changes whenever a connection opens or closes, so it is exact once open=0.
// Runs until killed.
#include <arpa/inet.h>

#include <charconv>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "proxy.h"

namespace {

std::optional<unsigned long long> number(std::string_view text) {
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<far_path::ProxySettings> parse(int argc, char** argv) {
    std::map<std::string, std::string, std::less<>> given;
    for (int i = 1; i + 1 < argc; i += 2) {
        given[argv[i]] = argv[i + 1];
    }
    far_path::ProxySettings settings{};
    if (const auto address = given.extract("--address");
        address && inet_pton(AF_INET, address.mapped().c_str(), &settings.address) != 1) {
        return std::nullopt;
    }
    if (argc % 2 != 1 || given.size() != 5) {
        return std::nullopt;
    }
    const auto listen = number(given["--listen"]);
    const auto upstream = number(given["--upstream"]);
    const auto rttMs = number(given["--rtt-ms"]);
    const auto window = number(given["--window-bytes"]);
    const std::string countFile = given["--count-file"];
    if (!listen || !upstream || !rttMs || !window || *listen > 65535 || *upstream > 65535 ||
        *window == 0 || countFile.empty()) {
        return std::nullopt;
    }
    settings.listenPort = static_cast<std::uint16_t>(*listen);
    settings.serverPort = static_cast<std::uint16_t>(*upstream);
    settings.path =
        far_path::PathShape{std::chrono::milliseconds(*rttMs), static_cast<std::size_t>(*window)};
    settings.countFile = countFile;
    return settings;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<far_path::ProxySettings> settings = parse(argc, argv);
    if (!settings) {
        std::fprintf(stderr,
                     "usage: %s --listen PORT --upstream PORT --rtt-ms MS --window-bytes BYTES "
                     "--count-file PATH [--address ADDRESS]\n",
                     argv[0]);
        return 2;
    }
    try {
        far_path::Proxy proxy(*settings);
        proxy.run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "far_path_proxy: %s\n", error.what());
        return 1;
    }
}
