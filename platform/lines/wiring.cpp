/*
 * Decides which line stands behind each of COM1 to COM4 and opens it on demand. Options and
 * inherited descriptors only fill a table in one shared state; OpenComLine later turns a port's
 * entry, or a default device, into a Line and hands it over with SetComLine. Wiring therefore has
 * to be set before its port is opened, as a later change does not touch an open line. UART
 * placements are kept beside the lines and looked up on their own.
 */
#include <fcntl.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <optional>

#include "platform/lines/line.h"
#include "platform/lines/line_kinds.h"
#include "platform/runtime/halt.h"

namespace {

enum class LineKind { Device, Stdio, Descriptor, Tcp, Listen };

// One port's wiring before anything is opened. Which fields count depends on kind: path for Device
// and Tcp, port for Tcp and Listen, fd and use for Descriptor.
struct WiredLine {
    LineKind kind = LineKind::Device;
    std::string path;  // device path, tcp host
    std::string port;  // tcp and listen port
    int fd = -1;
    DescriptorUse use = DescriptorUse::Socket;
};

// The arrays are indexed by com - 1. Placements from the two sources are kept apart so that the
// option wins whichever was read first.
struct WiringState {
    std::array<std::optional<WiredLine>, 4> lines;
    std::array<std::optional<UartPlacement>, 4> placements;  // @ of the option
    std::array<std::optional<UartPlacement>, 4> configured;  // the control file's PORTn
    std::function<void(const std::string&)> reporter;
};
WiringState state;

constexpr UartPlacement kStandardPlacement[4] = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};

void Report(const std::string& text) {
    if (state.reporter) {
        state.reporter(text);
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
    }
}

// A whole decimal or hexadecimal number within [low, high].
bool ParseNumber(std::string_view text, int base, long low, long high, long& value) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    auto [stop, failure] = std::from_chars(text.data(), end, value, base);
    // from_chars skips no blanks and takes no 0x, and stop == end refuses leftovers, so "80x"
    // fails. A number out of range is still stored in value, so callers may use it only after
    // true.
    return failure == std::errc() && stop == end && value >= low && value <= high;
}

// The text is kept, not the number, because the connecting and listening functions take the port
// as a string.
bool ParsePort(std::string_view text, std::string& port) {
    long value = 0;
    if (!ParseNumber(text, 10, 1, 65535, value)) return false;
    port = std::string(text);
    return true;
}

// Whatever matches none of the known forms is taken as a device path, so a mistyped prefix shows
// up only when the port is opened. line may be partly filled when false comes back, so the caller
// must drop it.
bool ParseLine(std::string_view text, WiredLine& line, std::string& error) {
    if (text.empty()) {
        error = "no line given";
        return false;
    }
    if (text == "stdio") {
        line.kind = LineKind::Stdio;
        return true;
    }
    if (text.starts_with("fd:")) {
        std::string_view number = text.substr(3);
        // The suffix is cut before the number is parsed: "5,telnet" leaves "5", while any other
        // suffix makes the number fail.
        if (number.ends_with(",telnet")) {
            line.use = DescriptorUse::Telnet;
            number.remove_suffix(7);
        }
        long fd = 0;
        if (!ParseNumber(number, 10, 0, 1 << 20, fd)) {
            error = "fd: needs a descriptor number (fd:<K> or fd:<K>,telnet)";
            return false;
        }
        line.kind = LineKind::Descriptor;
        line.fd = static_cast<int>(fd);
        return true;
    }
    if (text.starts_with("tcp:")) {
        const std::string_view rest = text.substr(4);
        // Split at the last colon, so an IPv6 host keeps its own: "[::1]:23" gives port 23 and
        // host "[::1]", which then loses its brackets because getaddrinfo takes the bare address.
        const std::size_t colon = rest.rfind(':');
        std::string_view host = colon == std::string_view::npos ? rest : rest.substr(0, colon);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
        if (colon == std::string_view::npos || host.empty() || !ParsePort(rest.substr(colon + 1), line.port)) {
            error = "tcp: needs a host and a port 1 to 65535 (tcp:<host>:<port>)";
            return false;
        }
        line.kind = LineKind::Tcp;
        line.path = std::string(host);
        return true;
    }
    if (text.starts_with("listen:")) {
        if (!ParsePort(text.substr(7), line.port)) {
            error = "listen: needs a port 1 to 65535 (listen:<port>)";
            return false;
        }
        line.kind = LineKind::Listen;
        return true;
    }
    line.kind = LineKind::Device;
    line.path = std::string(text);
    return true;
}

// The address is hexadecimal without 0x, the IRQ decimal: "3E8,5" gives 0x3E8 and 5. The ranges
// keep both casts from losing bits.
bool ParsePlacement(std::string_view text, UartPlacement& placement) {
    const std::size_t comma = text.find(',');
    long address = 0, irq = 0;
    if (comma == std::string_view::npos || !ParseNumber(text.substr(0, comma), 16, 1, 0xFFFF, address) ||
        !ParseNumber(text.substr(comma + 1), 10, 1, 15, irq))
        return false;
    placement = UartPlacement{static_cast<std::uint16_t>(address), static_cast<std::uint8_t>(irq)};
    return true;
}

std::string Describe(int com, const WiredLine& line) {
    switch (line.kind) {
        case LineKind::Device:
            return line.path;
        case LineKind::Stdio:
            return "stdio";
        case LineKind::Descriptor:
            return "fd:" + std::to_string(line.fd);
        case LineKind::Tcp:
            return "tcp:" + line.path + ":" + line.port;
        case LineKind::Listen:
            return "listen:" + line.port;
    }
    return "COM" + std::to_string(com);
}

std::unique_ptr<Line> Open(const WiredLine& line, std::string& error) {
    switch (line.kind) {
        case LineKind::Device:
            return OpenSerialLine(line.path, error);
        case LineKind::Stdio:
            return MakeStdioLine(0, 1);
        case LineKind::Descriptor:
            // F_GETFD fails on a number that is not open, so a wrong descriptor is reported here
            // instead of being wrapped in a line.
            if (fcntl(line.fd, F_GETFD) < 0) {
                error = "no such open descriptor";
                return nullptr;
            }
            switch (line.use) {
                case DescriptorUse::Socket: return MakeSocketLine(line.fd);
                case DescriptorUse::Telnet: return MakeTelnetLine(line.fd);
                case DescriptorUse::Serial: return MakeSerialLine(line.fd);
            }
            return nullptr;
        case LineKind::Tcp:
            return ConnectTcpLine(line.path, line.port, error);
        case LineKind::Listen:
            // Report serves as the waiting callback, so the notice is out before the accept
            // blocks.
            return ListenTelnetLine(line.port, error, Report);
    }
    return nullptr;
}

}  // namespace

// The option's placement comes first, then the control file's, then the standard one. A port
// outside 1 to 4 gets address 0 and IRQ 0, which ParsePlacement never produces.
UartPlacement ComPlacement(int com) {
    if (com < 1 || com > 4) return UartPlacement{0, 0};
    const auto& wired = state.placements[com - 1];
    if (wired) return *wired;
    const auto& configured = state.configured[com - 1];
    return configured ? *configured : kStandardPlacement[com - 1];
}

void PlaceComUart(int com, UartPlacement placement) {
    if (com >= 1 && com <= 4) state.configured[com - 1] = placement;
}

// Tells of explicit wiring only: a port that would fall back to /dev/ttyS counts as not wired,
// even when it is open.
bool ComWired(int com) { return com >= 1 && com <= 4 && state.lines[com - 1].has_value(); }

// Replaces any earlier line wired to the port but leaves its placement alone. The descriptor is
// checked now so the caller learns at once, and again in Open, since it may be closed in between.
bool WireComDescriptor(int com, int fd, DescriptorUse use) {
    if (com < 1 || com > 4 || fd < 0 || fcntl(fd, F_GETFD) < 0) return false;
    WiredLine line;
    line.kind = LineKind::Descriptor;
    line.fd = fd;
    line.use = use;
    state.lines[com - 1] = line;
    return true;
}

// --com<N>=<line>[@<addr>,<irq>]. Everything that starts with --com is taken as meant
// for the wiring, so a mistyped one is reported rather than ignored.
bool ParseWiringOption(std::string_view argument, std::string& error) {
    // True means the argument belonged to the wiring, good or bad; it took effect only if error is
    // empty as well.
    error.clear();
    if (!argument.starts_with("--com")) return false;
    const std::string_view rest = argument.substr(5);
    // The size test comes first so that rest[0] and rest[1] exist. N is a single digit: "--com12="
    // fails because '2' stands where '=' must be.
    if (rest.size() < 2 || rest[1] != '=' || rest[0] < '1' || rest[0] > '4') {
        error = "bad wiring option " + std::string(argument) + ": use --com<N>=<line> with N 1 to 4";
        return true;
    }
    const int com = rest[0] - '0';
    std::string_view text = rest.substr(2);
    std::optional<UartPlacement> placement;
    // The last @ starts the placement: "--com3=/dev/ttyS5@3E8,5" leaves the path /dev/ttyS5 and
    // puts COM3 at 0x3E8, IRQ 5.
    if (const std::size_t at = text.rfind('@'); at != std::string_view::npos) {
        UartPlacement placed{};
        if (!ParsePlacement(text.substr(at + 1), placed)) {
            error = "bad wiring option " + std::string(argument) +
                    ": the UART placement is @<hex address>,<irq 1 to 15>";
            return true;
        }
        placement = placed;
        text = text.substr(0, at);
    }
    WiredLine line;
    std::string reason;
    if (!ParseLine(text, line, reason)) {
        error = "bad wiring option " + std::string(argument) + ": " + reason;
        return true;
    }
    // Stored only once both parts have parsed, so a bad option leaves earlier wiring as it was. A
    // repeated option replaces both, and without an @ it clears the earlier placement.
    state.lines[com - 1] = line;
    state.placements[com - 1] = placement;
    return true;
}

// A port that already has a line is left alone. After a failure it stays without one, so a later
// call tries again.
void OpenComLine(int com) {
    if (com < 1 || com > 4 || ComLine(com) != nullptr) return;
    WiredLine line;
    if (state.lines[com - 1]) {
        line = *state.lines[com - 1];
    } else {
        // The default kind is Device, so only the path is needed; COM1 becomes /dev/ttyS0.
        line.path = "/dev/ttyS" + std::to_string(com - 1);
    }
    std::string error;
    std::unique_ptr<Line> opened = Open(line, error);
    if (!opened) {
        const std::string text = "COM" + std::to_string(com) + ": cannot open " + Describe(com, line) + ": " + error;
        Report(text);
        // Without a reporter, Report has already written the text to stderr, so the note is added
        // only when a reporter took it.
        if (state.reporter) NoteOnStderr(text);
        return;
    }
    SetComLine(com, std::move(opened));
}

// Looks at the wiring, not at open lines, so the answer holds before any port is opened.
bool StdioIsLine() {
    for (const auto& line : state.lines)
        if (line && line->kind == LineKind::Stdio) return true;
    return false;
}

void SetLineReporter(std::function<void(const std::string& text)> reporter) {
    state.reporter = std::move(reporter);
}

// Forgets the reporter too, so messages go to stderr until one is set again.
void WiringReset() {
    CloseAllLines();
    state = WiringState{};
}
