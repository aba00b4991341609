#include <fcntl.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/lines/line.h"
#include "platform/lines/line_fd.h"
#include "platform/lines/line_kinds.h"
#include "platform/runtime/halt.h"

namespace {

struct LineForm;

struct WiredLine {
    const LineForm* form = nullptr;
    std::string path;  // device path, tcp host
    std::string port;  // tcp and listen port
    int fd = -1;
    DescriptorUse use = DescriptorUse::Socket;
};

struct WiringState {
    std::array<std::optional<WiredLine>, 4> lines;
    std::array<std::optional<UartPlacement>, 4> placements;  // @ of the option
    std::array<std::optional<UartPlacement>, 4> configured;  // the control file's PORTn
    std::function<void(const std::string&)> reporter;
    bool callerStalled = false;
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

// One line of the form's help: the option as the sysop writes it and what it leads to
// (more lines after a line end).
struct LineFormHelp {
    std::string_view option;
    std::string_view text;
};

// A form of the <line> of --com<N>=<line>. The text after the prefix goes to parse.
struct LineForm {
    std::string_view prefix;  // "" takes any text: the last row
    bool whole = false;       // the prefix is the whole text, not its start
    bool usesStdio = false;   // the line is the program's own stdin and stdout
    bool (*parse)(std::string_view rest, WiredLine& line, std::string& error) = nullptr;
    std::unique_ptr<Line> (*open)(const WiredLine& line, std::string& error) = nullptr;
    std::string (*describe)(const WiredLine& line) = nullptr;  // for a line that cannot be opened
    LineFormHelp help[2] = {};
};

bool ParseDescriptor(std::string_view number, WiredLine& line, std::string& error) {
    if (number.ends_with(",telnet")) {
        line.use = DescriptorUse::Telnet;
        number.remove_suffix(7);
    }
    long fd = 0;
    if (!ParseNumber(number, 10, 0, 1 << 20, fd)) {
        error = "fd: needs a descriptor number (fd:<K> or fd:<K>,telnet)";
        return false;
    }
    line.fd = static_cast<int>(fd);
    return true;
}

std::unique_ptr<Line> OpenDescriptor(const WiredLine& line, std::string& error) {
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
}

bool ParseTcp(std::string_view rest, WiredLine& line, std::string& error) {
    const std::size_t colon = rest.rfind(':');
    std::string_view host = colon == std::string_view::npos ? rest : rest.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (colon == std::string_view::npos || host.empty() || !ParsePort(rest.substr(colon + 1), line.port)) {
        error = "tcp: needs a host and a port 1 to 65535 (tcp:<host>:<port>)";
        return false;
    }
    line.path = std::string(host);
    return true;
}

// The forms in their order in --help. Those with a prefix are tried first, in this order;
// the one without takes what none of them takes.
constexpr LineForm kLineForms[] = {
    {.prefix = "",
     .parse =
         [](std::string_view rest, WiredLine& line, std::string&) {
             line.path = std::string(rest);
             return true;
         },
     .open = [](const WiredLine& line, std::string& error) { return OpenSerialLine(line.path, error); },
     .describe = [](const WiredLine& line) { return line.path; },
     .help = {{"--com1=/dev/ttyUSB0", "a serial device"}}},
    {.prefix = "stdio",
     .whole = true,
     .usesStdio = true,
     .parse = [](std::string_view, WiredLine&, std::string&) { return true; },
     .open = [](const WiredLine&, std::string&) { return MakeStdioLine(0, 1); },
     .describe = [](const WiredLine&) { return std::string("stdio"); },
     .help = {{"--com1=stdio", "stdin and stdout"}}},
    {.prefix = "fd:",
     .parse = ParseDescriptor,
     .open = OpenDescriptor,
     .describe = [](const WiredLine& line) { return "fd:" + std::to_string(line.fd); },
     .help = {{"--com1=fd:<K>", "an inherited socket"}, {"--com1=fd:<K>,telnet", "raw telnet socket"}}},
    {.prefix = "tcp:",
     .parse = ParseTcp,
     .open = [](const WiredLine& line, std::string& error) { return ConnectTcpLine(line.path, line.port, error); },
     .describe = [](const WiredLine& line) { return "tcp:" + line.path + ":" + line.port; },
     .help = {{"--com1=tcp:<host>:<port>", "connect to a BBS port"}}},
    {.prefix = "listen:",
     .parse =
         [](std::string_view rest, WiredLine& line, std::string& error) {
             if (ParsePort(rest, line.port)) return true;
             error = "listen: needs a port 1 to 65535 (listen:<port>)";
             return false;
         },
     .open = [](const WiredLine& line, std::string& error) { return ListenTelnetLine(line.port, error, Report); },
     .describe = [](const WiredLine& line) { return "listen:" + line.port; },
     .help = {{"--com1=listen:<port>", "wait for one\ntelnet caller on 127.0.0.1"}}},
};

constexpr const LineForm& kDeviceForm = kLineForms[0];
constexpr const LineForm& kDescriptorForm = kLineForms[2];
static_assert(kDeviceForm.prefix.empty(), "a path to a device is what no prefix claims");
static_assert(kDescriptorForm.prefix == "fd:", "WireComDescriptor wires this form");

bool ParseLine(std::string_view text, WiredLine& line, std::string& error) {
    if (text.empty()) {
        error = "no line given";
        return false;
    }
    line.form = &kDeviceForm;
    for (const LineForm& form : kLineForms) {
        if (form.prefix.empty() || (form.whole ? text != form.prefix : !text.starts_with(form.prefix))) continue;
        line.form = &form;
        break;
    }
    return line.form->parse(text.substr(line.form->prefix.size()), line, error);
}

// Blanks up to the column of the line begun at lineStart, at least two after what it holds.
void PadTo(std::string& out, std::size_t lineStart, std::size_t column) {
    const std::size_t at = out.size() - lineStart;
    out.append(at + 2 > column ? 2 : column - at, ' ');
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

// The descriptors a wiring names are the caller's from the start, before the line is
// opened: a failure noted before then must not reach the caller through stderr either.
void MarkWiredDescriptors(const WiredLine& line) {
    if (line.form->usesStdio) {
        MarkCallersFile(0);
        MarkCallersFile(1);
    } else if (line.form == &kDescriptorForm) {
        MarkCallersFile(line.fd);
    }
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

bool WireComDescriptor(int com, int fd, DescriptorUse use) {
    if (com < 1 || com > 4 || fd < 0 || fcntl(fd, F_GETFD) < 0) return false;
    WiredLine line;
    line.form = &kDescriptorForm;
    line.fd = fd;
    line.use = use;
    state.lines[com - 1] = line;
    MarkWiredDescriptors(line);
    return true;
}

// --com<N>=<line>[@<addr>,<irq>]. Everything that starts with --com is taken as meant
// for the wiring, so a mistyped one is reported rather than ignored.
bool ParseWiringOption(std::string_view argument, std::string& error) {
    error.clear();
    if (!argument.starts_with("--com")) return false;
    const std::string_view rest = argument.substr(5);
    if (rest.size() < 2 || rest[1] != '=' || rest[0] < '1' || rest[0] > '4') {
        error = "bad wiring option " + std::string(argument) + ": use --com<N>=<line> with N 1 to 4";
        return true;
    }
    const int com = rest[0] - '0';
    std::string_view text = rest.substr(2);
    std::optional<UartPlacement> placement;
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
    state.lines[com - 1] = line;
    state.placements[com - 1] = placement;
    MarkWiredDescriptors(line);
    return true;
}

void OpenComLine(int com) {
    if (com < 1 || com > 4 || ComLine(com) != nullptr) return;
    WiredLine line;
    if (state.lines[com - 1]) {
        line = *state.lines[com - 1];
    } else {
        line.form = &kDeviceForm;
        line.path = "/dev/ttyS" + std::to_string(com - 1);
    }
    std::string error;
    std::unique_ptr<Line> opened = line.form->open(line, error);
    if (!opened) {
        const std::string text = "COM" + std::to_string(com) + ": cannot open " + line.form->describe(line) + ": " + error;
        Report(text);
        if (state.reporter) NoteOnStderr(text);
        return;
    }
    // Whatever the line reads and writes is the caller's: stderr must not lead there.
    MarkCallersFile(opened->PollDescriptor());
    SetComLine(com, std::move(opened));
}

void NoteCallerStalled() { state.callerStalled = true; }

bool CallerStalled() { return state.callerStalled; }

std::string DescribeComLine(int com) {
    if (com < 1 || com > 4) return "none";
    if (state.lines[com - 1]) return state.lines[com - 1]->form->describe(*state.lines[com - 1]);
    return "/dev/ttyS" + std::to_string(com - 1);
}

bool StdioIsLine() {
    for (const auto& line : state.lines)
        if (line && line->form->usesStdio) return true;
    return false;
}

// Two forms to a line: the left one's option at column 2, its text at 26; the right one's
// at 51 and 66; an option too long for its column keeps two blanks before the text. The
// lines after the first of a text follow at the column of their form's option.
std::string LineFormsHelp() {
    constexpr std::size_t kOptionColumn[2] = {2, 51};
    constexpr std::size_t kTextColumn[2] = {26, 66};
    std::vector<LineFormHelp> items;
    for (const LineForm& form : kLineForms)
        for (const LineFormHelp& item : form.help)
            if (!item.option.empty()) items.push_back(item);
    std::string out;
    for (std::size_t first = 0; first < items.size(); first += 2) {
        const std::size_t lineStart = out.size();
        std::string more[2];
        for (std::size_t side = 0; side < 2 && first + side < items.size(); ++side) {
            const LineFormHelp& item = items[first + side];
            const std::size_t end = item.text.find('\n');
            if (side == 0) out.append(kOptionColumn[0], ' ');
            else PadTo(out, lineStart, kOptionColumn[1]);
            out += item.option;
            PadTo(out, lineStart, kTextColumn[side]);
            out += item.text.substr(0, end);
            for (std::size_t from = end; from != std::string_view::npos;) {
                const std::size_t next = item.text.find('\n', from + 1);
                more[side] += std::string(kOptionColumn[side], ' ');
                more[side] += item.text.substr(from + 1, next == std::string_view::npos ? next : next - from - 1);
                more[side] += '\n';
                from = next;
            }
        }
        out += '\n';
        out += more[0] + more[1];
    }
    return out;
}

void SetLineReporter(std::function<void(const std::string& text)> reporter) {
    state.reporter = std::move(reporter);
}

void WiringReset() {
    CloseAllLines();
    SetLineWaitCheck(nullptr);
    state = WiringState{};
}
