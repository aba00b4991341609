/*
 * Gets a descriptor by dialing out or by waiting for a caller, or takes one ready-made, and wraps
 * it in a line that then owns it. An outgoing connection becomes a plain SocketLine, an accepted
 * caller a telnet line. Until that hand-over the functions here close what they opened, and a
 * failure comes back as nullptr with the reason in error. Lookup, connect and accept all block.
 */
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/runtime/halt.h"
#include "platform/lines/line_fd.h"
#include "platform/lines/line_kinds.h"

namespace {

bool IsSocket(int fd) {
    struct stat info{};
    return fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

// A socket's carrier holds until the peer closes or an error: both come out of the
// descriptor line's reads and writes.
class SocketLine : public DescriptorLine {
public:
    // fd is tested because pipes and ptys come in here too, and socket calls such as send() fail
    // on them with ENOTSOCK.
    explicit SocketLine(int fd) : DescriptorLine({fd, fd, IsSocket(fd), true}) {}
    ~SocketLine() override { FlushAtClose(); }
};

}  // namespace

std::unique_ptr<Line> MakeSocketLine(int fd) {
    return std::make_unique<SocketLine>(fd);
}

std::unique_ptr<Line> ConnectTcpLine(const std::string& host, const std::string& port,
                                     std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int failed = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); failed != 0) {
        error = gai_strerror(failed);
        return nullptr;
    }
    int fd = -1;
    // Stands only if the list is empty: each failed attempt overwrites it, so the last address
    // tried gives the reason. It is not cleared on success; only nullptr tells of failure.
    error = "no address";
    for (addrinfo* at = found; at != nullptr; at = at->ai_next) {
        fd = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
        if (fd < 0) {
            error = std::strerror(errno);
            continue;
        }
        if (connect(fd, at->ai_addr, at->ai_addrlen) == 0) break;
        error = std::strerror(errno);
        close(fd);
        // Back to -1, so that running off the end of the list reads as failure below.
        fd = -1;
    }
    freeaddrinfo(found);
    if (fd < 0) return nullptr;
    return MakeSocketLine(fd);
}

std::unique_ptr<Line> ListenTelnetLine(const std::string& port, std::string& error,
                                       const std::function<void(const std::string&)>& waiting) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The conversion checks nothing: port must be a decimal number from 1 to 65535, which
    // ParsePort in the wiring ensures.
    address.sin_port = htons(static_cast<std::uint16_t>(std::strtol(port.c_str(), nullptr, 10)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0) {
        error = std::strerror(errno);
        close(listener);
        return nullptr;
    }
    if (waiting) waiting("Waiting for a telnet caller on 127.0.0.1:" + port);
    int caller = -1;
    // SIGTERM or SIGHUP while nobody calls ends the wait; the door then ends as usual.
    while (caller < 0) {
        caller = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (caller >= 0) break;
        if (errno != EINTR || SignalPending()) {
            error = errno == EINTR ? "interrupted while waiting" : std::strerror(errno);
            close(listener);
            return nullptr;
        }
    }
    // One caller per line: the listener goes as soon as the call is taken.
    close(listener);
    return MakeTelnetLine(caller);
}
