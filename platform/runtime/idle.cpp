#include "platform/runtime/idle.h"

#include <poll.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/runtime/clock.h"
#include "platform/runtime/halt.h"
#include "platform/runtime/signal_wait.h"

namespace {

// A fixed set of slots, so that running the hooks allocates nothing. A hook may add or
// remove hooks, itself included, while it runs, and may wait again itself.
template <typename Fn>
class HookList {
public:
    int Add(Fn fn) {
        for (int i = 0; i < kSlots; ++i)
            if (!slots[i]) {
                slots[i] = std::move(fn);
                used = std::max(used, i + 1);
                return i + 1;
            }
        return 0;
    }
    void Remove(int id) {
        const int i = id - 1;
        if (i < 0 || i >= kSlots) return;
        if (i == running)
            removeRunning = true;
        else
            slots[i] = nullptr;
    }
    // Only the slots up to the last one ever taken are looked at: every wait runs the
    // lists, and a thousand idle nodes pay for each cache line a wake touches.
    template <typename Each>
    void Run(Each each) {
        const int outerRunning = std::exchange(running, -1);
        const bool outerRemove = std::exchange(removeRunning, false);
        for (int i = 0; i < used; ++i) {
            if (!slots[i]) continue;
            running = i;
            each(slots[i]);
            running = -1;
            if (removeRunning) {
                slots[i] = nullptr;
                removeRunning = false;
            }
        }
        running = outerRunning;
        removeRunning = outerRemove;
    }

private:
    static constexpr int kSlots = 16;
    int used = 0;
    int running = -1;
    bool removeRunning = false;
    Fn slots[kSlots];
};

struct IdleState {
    std::vector<pollfd> watched;
    // The limit the next idle wait was given; a wait without one only looks.
    int nextLimit = 0;
    bool instant = false;
    int waitCount = 0;
    int lastLimit = 0;
    std::uint64_t wakes = 0;
    bool quietWake = false;
    // Last, so that the fields every wait reads share cache lines.
    HookList<std::function<int()>> preparations;
    HookList<std::function<void()>> wakeHooks;
    HookList<std::function<void()>> idleHooks;
};
IdleState state;

// The nearer of two limits, kIdleNoLimit being the farthest.
int Nearer(int a, int b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return std::min(a, b);
}

int Prepare() {
    int limit = kIdleNoLimit;
    state.preparations.Run([&limit](std::function<int()>& prepare) { limit = Nearer(limit, prepare()); });
    return limit;
}

void Wake() {
    ++state.wakes;
    state.wakeHooks.Run([](std::function<void()>& hook) { hook(); });
}

}  // namespace

void AddIdleDescriptor(int fd) {
    if (fd < 0) return;
    const auto same = [fd](const pollfd& entry) { return entry.fd == fd; };
    if (std::find_if(state.watched.begin(), state.watched.end(), same) == state.watched.end())
        state.watched.push_back(pollfd{fd, POLLIN, 0});
}

void RemoveIdleDescriptor(int fd) {
    std::erase_if(state.watched, [fd](const pollfd& entry) { return entry.fd == fd; });
}

void HoldIdleDescriptor(int fd, bool held) {
    for (pollfd& entry : state.watched)
        if (entry.fd == fd) entry.events = held ? POLLRDHUP : POLLIN;
}

int AddIdlePreparation(std::function<int()> prepare) { return state.preparations.Add(std::move(prepare)); }
void RemoveIdlePreparation(int id) { state.preparations.Remove(id); }

int AddWakeHook(std::function<void()> hook) { return state.wakeHooks.Add(std::move(hook)); }
void RemoveWakeHook(int id) { state.wakeHooks.Remove(id); }

int AddIdleHook(std::function<void()> hook) { return state.idleHooks.Add(std::move(hook)); }
void RemoveIdleHook(int id) { state.idleHooks.Remove(id); }

void WakeIdleWithin(int ms) { state.nextLimit = ms; }

// A signal ends the wait at once; PollSignals then ends the program.
void IdleWait() {
    ++state.waitCount;
    const int asked = std::exchange(state.nextLimit, 0);
    const int limit = Nearer(asked, Prepare());
    state.lastLimit = limit;
    if (!state.instant) {
        const int ready = WaitUnlessSignalled(state.watched.data(), state.watched.size(), limit);
        if (ready > 0) {
            // A closed descriptor would make every later wait return at once.
            std::erase_if(state.watched, [](const pollfd& entry) { return (entry.revents & POLLNVAL) != 0; });
        }
        state.quietWake = ready == 0 && !state.watched.empty();
    }
    Wake();
    state.quietWake = false;
    state.idleHooks.Run([](std::function<void()>& hook) { hook(); });
    PollSignals();
}

// Input that arrives during the delay waits in the kernel until the wake hooks take it.
void IdleDelay(std::uint32_t ms) {
    Prepare();
    if (FakeClockInUse()) {
        AdvanceFakeClock(ms);
    } else {
        const std::uint64_t end = MonotonicMs() + ms;
        for (;;) {
            PollSignals();
            const std::uint64_t now = MonotonicMs();
            if (now >= end) break;
            WaitUnlessSignalled(nullptr, 0, static_cast<int>(std::min<std::uint64_t>(end - now, 1000000)));
        }
    }
    Wake();
}

void UseInstantIdle(bool instant) {
    state.instant = instant;
    state.waitCount = 0;
}

int IdleWaitCount() { return state.waitCount; }

std::uint64_t IdleWakeCount() { return state.wakes; }

bool IdleWakeFoundQuiet() { return state.quietWake; }

int LastIdleLimit() { return state.lastLimit; }

void IdleReset() {
    state.watched.clear();
    state.idleHooks = {};
    state.nextLimit = 0;
    state.instant = false;
    state.waitCount = 0;
    state.lastLimit = 0;
}
