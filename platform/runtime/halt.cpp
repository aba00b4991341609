#include "platform/runtime/halt.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/runtime/signal_wait.h"

namespace {

// Thrown by Halt only while CatchHalt is active, so a test sees the end as a return value.
// It derives from nothing: no catch of a standard exception can swallow it.
struct HaltUnwind {
    int code;
};

struct HaltState {
    std::vector<ExitHandler> chain;
    std::function<void(const char*)> runErrorWriter;
    int catchDepth = 0;
    bool halting = false;
    int exitCode = 0;
    std::vector<std::string> stderrNotes;
    std::function<void(std::string_view)> noteListener;
    // The files of the caller's line, by device and inode.
    std::vector<std::pair<dev_t, ino_t>> callersFiles;
};
HaltState state;

volatile sig_atomic_t signalArrived = 0;
// The self-pipe that wakes a wait: the handler writes a byte, every wait polls the read
// end, so a signal that comes just before a wait still ends it, without the signal mask
// changing around each wait.
int signalPipe[2] = {-1, -1};
// Set when PollSignals acts on the flag, so the exit chain knows why it runs.
bool endingOnSignal = false;

constexpr int kEndingSignals[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};

extern "C" void NoteSignal(int) {
    const int saved = errno;
    signalArrived = 1;
    const char byte = 1;
    if (signalPipe[1] >= 0) (void)!write(signalPipe[1], &byte, 1);
    errno = saved;
}

void DrainSignalPipe() {
    char bytes[64];
    while (read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
}

// Each handler is taken off the chain before it runs, so it runs once even when it
// halts itself; a halt from inside a handler runs the rest of the chain and ends
// with its own code, as the outer end would have.
void RunExitChain() {
    while (!state.chain.empty()) {
        ExitHandler handler = std::move(state.chain.back());
        state.chain.pop_back();
        if (!handler) continue;
        if (state.catchDepth > 0) {
            try {
                handler();
            } catch (const HaltUnwind& inner) {
                state.exitCode = inner.code;
            }
        } else {
            handler();
        }
    }
}

bool StderrIsCallersLine() {
    struct stat info {};
    if (state.callersFiles.empty() || fstat(STDERR_FILENO, &info) != 0) return false;
    for (const auto& [device, inode] : state.callersFiles)
        if (info.st_dev == device && info.st_ino == inode) return true;
    return false;
}

void WriteToStderr(const char* text) {
    std::fputs(text, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace

void PushExitHandler(ExitHandler handler) { state.chain.push_back(std::move(handler)); }

void NoteEndOnStderr(std::string_view text) {
    for (const std::string& noted : state.stderrNotes)
        if (noted == text) return;
    state.stderrNotes.emplace_back(text);
}

void NoteOnStderr(std::string_view text) {
    if (state.noteListener) state.noteListener(text);
    NoteEndOnStderr(text);
}

void SetStderrNoteListener(std::function<void(std::string_view text)> listener) {
    state.noteListener = std::move(listener);
}

void MarkCallersFile(int fd) {
    struct stat info {};
    if (fd >= 0 && fstat(fd, &info) == 0) state.callersFiles.emplace_back(info.st_dev, info.st_ino);
}

int HaltCode() { return state.exitCode; }

std::vector<std::string> TakeStderrNotes() { return std::exchange(state.stderrNotes, {}); }

void Halt(int code) {
    state.exitCode = code;
    const bool outermost = !state.halting;
    state.halting = true;
    RunExitChain();
    if (outermost) state.halting = false;
    std::fflush(nullptr);
    if (state.catchDepth > 0) throw HaltUnwind{state.exitCode};
    const bool stderrIsCaller = StderrIsCallersLine();
    for (const std::string& note : TakeStderrNotes())
        if (!stderrIsCaller) WriteToStderr(note.c_str());
    std::exit(state.exitCode);
}

void RunError(int code) { RunError(code, {}); }

void RunError(int code, std::string_view reason) {
    std::string text = "Runtime error " + std::to_string(code);
    if (!reason.empty()) {
        text.append(": ").append(reason);
        NoteOnStderr(text);
    }
    if (state.runErrorWriter) {
        state.runErrorWriter(text.c_str());
    } else {
        WriteToStderr(text.c_str());
    }
    Halt(code);
}

void SetRunErrorWriter(std::function<void(const char* text)> writer) {
    state.runErrorWriter = std::move(writer);
}

void InstallSignalHandlers() {
    if (signalPipe[0] < 0 && pipe2(signalPipe, O_NONBLOCK | O_CLOEXEC) != 0) signalPipe[0] = signalPipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking wait must return with EINTR so the flag is seen at once.
    action.sa_flags = 0;
    for (int number : kEndingSignals) sigaction(number, &action, nullptr);

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

// While the exit chain runs the program is already ending; a second signal must not
// start the chain over from inside one of its handlers.
void PollSignals() {
    if (!signalArrived || state.halting) return;
    signalArrived = 0;
    endingOnSignal = true;
    Halt(0);
}

bool SignalPending() { return signalArrived != 0; }

bool EndingOnSignal() { return endingOnSignal || signalArrived != 0; }

int WaitUnlessSignalled(pollfd* fds, std::size_t count, int timeoutMs) {
    if (signalArrived && !state.halting) return 0;
    constexpr std::size_t kMaxWatched = 15;
    pollfd all[kMaxWatched + 1];
    if (count > kMaxWatched) count = kMaxWatched;
    std::copy(fds, fds + count, all);
    all[count] = pollfd{state.halting ? -1 : signalPipe[0], POLLIN, 0};
    int ready = poll(all, count + 1, timeoutMs);
    if (ready > 0 && (all[count].revents & POLLIN)) {
        DrainSignalPipe();
        --ready;
    }
    for (std::size_t i = 0; i < count; ++i) fds[i].revents = all[i].revents;
    return ready;
}

std::optional<int> CatchHalt(const std::function<void()>& fn) {
    struct Depth {
        Depth() { ++state.catchDepth; }
        ~Depth() { --state.catchDepth; }
    } depth;
    try {
        fn();
    } catch (const HaltUnwind& end) {
        return end.code;
    }
    return std::nullopt;
}

void ExitChainReset() {
    state.chain.clear();
    endingOnSignal = false;
    state.halting = false;
    state.exitCode = 0;
    state.stderrNotes.clear();
    state.noteListener = nullptr;
    state.callersFiles.clear();
}
