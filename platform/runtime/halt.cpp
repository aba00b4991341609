#include "platform/runtime/halt.h"

#include <signal.h>

#include <cstdio>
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
};
HaltState state;

volatile sig_atomic_t signalArrived = 0;

extern "C" void NoteSignal(int) { signalArrived = 1; }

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

void WriteToStderr(const char* text) {
    std::fputs(text, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace

void PushExitHandler(ExitHandler handler) { state.chain.push_back(std::move(handler)); }

void NoteOnStderr(std::string_view text) {
    for (const std::string& noted : state.stderrNotes)
        if (noted == text) return;
    state.stderrNotes.emplace_back(text);
}

std::vector<std::string> TakeStderrNotes() { return std::exchange(state.stderrNotes, {}); }

void Halt(int code) {
    state.exitCode = code;
    const bool outermost = !state.halting;
    state.halting = true;
    RunExitChain();
    if (outermost) state.halting = false;
    std::fflush(nullptr);
    if (state.catchDepth > 0) throw HaltUnwind{state.exitCode};
    for (const std::string& note : TakeStderrNotes()) WriteToStderr(note.c_str());
    std::exit(state.exitCode);
}

void RunError(int code) {
    const std::string text = "Runtime error " + std::to_string(code);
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
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking wait must return with EINTR so the flag is seen at once.
    action.sa_flags = 0;
    sigaction(SIGHUP, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

// While the exit chain runs the program is already ending; a second signal must not
// start the chain over from inside one of its handlers.
void PollSignals() {
    if (!signalArrived || state.halting) return;
    signalArrived = 0;
    Halt(0);
}

bool SignalPending() { return signalArrived != 0; }

int WaitUnlessSignalled(pollfd* fds, std::size_t count, int timeoutMs) {
    sigset_t ending, original;
    sigemptyset(&ending);
    sigaddset(&ending, SIGHUP);
    sigaddset(&ending, SIGTERM);
    sigprocmask(SIG_BLOCK, &ending, &original);
    if (signalArrived && !state.halting) {
        sigprocmask(SIG_SETMASK, &original, nullptr);
        return 0;
    }
    sigset_t during = original;
    sigdelset(&during, SIGHUP);
    sigdelset(&during, SIGTERM);
    const timespec timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
    const int ready = ppoll(fds, count, &timeout, &during);
    sigprocmask(SIG_SETMASK, &original, nullptr);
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
    state.halting = false;
    state.exitCode = 0;
    state.stderrNotes.clear();
}
