#pragma once
// Helpers for the line tests: the peer's side of a socket pair or pty, read and written
// with short bounded waits.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/lines/line.h"

// Services the line until it holds `count` bytes or the wait (a second unless given) has
// passed; returns them.
inline std::string ReadFromLine(Line& line, std::size_t count, int waitMs = 1000) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
        line.Service();
        std::uint8_t byte = 0;
        while (got.size() < count && line.ReadByte(byte)) got.push_back(static_cast<char>(byte));
        if (got.size() < count) usleep(200);
    }
    return got;
}

// Services the line until its carrier goes or a second has passed.
inline bool CarrierDrops(Line& line) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < deadline) {
        line.Service();
        if (!line.Carrier()) return true;
        usleep(200);
    }
    return false;
}

// What the peer can read within the wait (ms) after the last byte.
inline std::string ReadPeer(int fd, int waitMs = 100) {
    std::string got;
    char chunk[4096];
    pollfd entry{fd, POLLIN, 0};
    while (poll(&entry, 1, waitMs) > 0) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        got.append(chunk, static_cast<std::size_t>(n));
    }
    return got;
}

inline void WritePeer(int fd, const std::string& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}
