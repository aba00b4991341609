#include "config_fuzz_entries.h"
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/records.h"
#include "console/console.h"
#include "descriptor_window.h"
#include "door/comm/port.h"
#include "door/config/control_file.h"
#include "door/config/drop_file.h"
#include "door/session/session_record.h"
#include "platform/lines/line.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/command_line.h"
#include "platform/runtime/halt.h"
#include "temp_dir.h"

namespace {

void WriteFile(const std::filesystem::path& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

const std::filesystem::path& WorkDirectory();

void RemoveWorkDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(WorkDirectory(), ignored);
}

// A private directory holding a MURVANE.CFG with no drop-file directory. It lies in
// memory where there is a memory file system: a disk one may flush every file rewritten
// in place, which would slow the fuzzer down to the disk's pace. The path is never
// destroyed, so the clean-up at exit can still use it.
const std::filesystem::path* MakeWorkDirectory() {
    const auto* path = new std::filesystem::path(MakeTempDirectory("murvane-config-fuzz", true));
    WallSettings settings{};
    WriteFile(*path / "MURVANE.CFG", &settings, sizeof settings);
    std::atexit(RemoveWorkDirectory);
    return path;
}

const std::filesystem::path& WorkDirectory() {
    static const std::filesystem::path* const directory = MakeWorkDirectory();
    return *directory;
}

template <std::size_t N>
bool WithinCapacity(const ShortString<N>& text) {
    return text.length <= N;
}

std::string CheckSession(const DoorSession& s, bool dropFileRead) {
    if (!WithinCapacity(s.dropFileDir) || !WithinCapacity(s.userFirstName) ||
        !WithinCapacity(s.userLastName) || !WithinCapacity(s.bbsName) ||
        !WithinCapacity(s.sysopFirstName) || !WithinCapacity(s.sysopLastName) ||
        !WithinCapacity(s.pauseCode))
        return "a text field holds more than its capacity";
    if (dropFileRead && s.minutesAllowed > static_cast<int>(s.maxMinutes))
        return "minutesAllowed above maxMinutes";
    if (dropFileRead) {
        for (const char c : s.userFirstName.View())
            if (c >= 'a' && c <= 'z') return "first name not upper-cased";
        for (const char c : s.userLastName.View())
            if (c >= 'a' && c <= 'z') return "last name not upper-cased";
    }
    return {};
}

}  // namespace

const std::vector<ConfigFuzzTarget>& ConfigFuzzTargets() {
    static const std::vector<ConfigFuzzTarget> targets = [] {
        std::vector<ConfigFuzzTarget> list = {{"control_file", "MURVANE.DAT"}};
        // Kinds that share a target read the file of the first of them, at node 1.
        for (const DropKindRow& row : kDropKinds) {
            if (row.fuzzTarget.empty()) continue;
            bool known = false;
            for (const ConfigFuzzTarget& target : list) known = known || target.name == row.fuzzTarget;
            if (known) continue;
            list.push_back({row.fuzzTarget, DropFileName(row.kind, 1)});
        }
        return list;
    }();
    return targets;
}

const ConfigFuzzTarget* FindConfigFuzzTarget(std::string_view name) {
    for (const ConfigFuzzTarget& target : ConfigFuzzTargets())
        if (target.name == name) return &target;
    return nullptr;
}

std::string RunConfigFuzzInput(const ConfigFuzzTarget& target, const std::uint8_t* data, std::size_t size) {
    static const bool started = [] {
        ConsoleStartHeadless();
        return true;
    }();
    (void)started;
    if (!FakeClockInUse()) UseFakeClock(TimeOfDay{12, 0, 0, 0});
    SetCommandLine(std::vector<std::string>{});

    const std::filesystem::path& dir = WorkDirectory();
    WriteFile(dir / std::string(target.fileName), data, size);
    std::error_code ignored;

    const std::filesystem::path previous = std::filesystem::current_path(ignored);
    std::filesystem::current_path(dir, ignored);
    const DescriptorWindow before = LookAtFreeDescriptors();

    DoorSessionReset();
    ExitChainReset();
    // DOOR32.SYS wires the descriptor it names; no input may leave it to the next.
    WiringReset();
    commState.fossilNoInit = false;
    DoorSession& s = doorSession;
    const bool controlFile = target.name == "control_file";
    std::optional<int> halted;
    if (controlFile) {
        halted = CatchHalt([&] { ReadControlFile("MURVANE.DAT", s); });
    } else {
        for (const DropKindRow& row : kDropKinds) {
            if (row.fuzzTarget != target.name || halted) continue;
            s.dropFileKind = row.kind;
            halted = CatchHalt([&] { ReadDropFile(s); });
        }
    }
    std::string problem = CheckSession(s, !controlFile && !halted);

    // A halt would have ended the process and with it every open file; here the process
    // goes on, so what the halted reader left open is closed for it.
    const DescriptorWindow after = LookAtDescriptors(before.first);
    for (int i = 0; i < DescriptorWindow::kSize; ++i) {
        if (before.open[i] || !after.open[i]) continue;
        if (halted) close(before.first + i);
        else problem = "a file was left open";
    }
    std::filesystem::current_path(previous, ignored);
    return problem;
}
