#include "platform/runtime/idle.h"

#include <poll.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "platform/runtime/halt.h"
#include "platform/runtime/signal_wait.h"

namespace {

constexpr int kIdleTimeoutMs = 10;

struct IdleState {
    std::vector<int> descriptors;
    std::map<int, std::function<void()>> hooks;
    int nextHookId = 1;
    bool instant = false;
    int waitCount = 0;
};
IdleState state;

// Hooks may add or remove hooks while they run, so they are run from a list of ids.
void RunHooks() {
    std::vector<int> ids;
    ids.reserve(state.hooks.size());
    for (const auto& entry : state.hooks) ids.push_back(entry.first);
    for (int id : ids) {
        auto found = state.hooks.find(id);
        if (found == state.hooks.end()) continue;
        std::function<void()> hook = found->second;
        hook();
    }
}

}  // namespace

void AddIdleDescriptor(int fd) {
    if (fd < 0) return;
    if (std::find(state.descriptors.begin(), state.descriptors.end(), fd) == state.descriptors.end())
        state.descriptors.push_back(fd);
}

void RemoveIdleDescriptor(int fd) {
    std::erase(state.descriptors, fd);
}

int AddIdleHook(std::function<void()> hook) {
    const int id = state.nextHookId++;
    state.hooks.emplace(id, std::move(hook));
    return id;
}

void RemoveIdleHook(int id) { state.hooks.erase(id); }

// A signal ends the wait at once; PollSignals then ends the program.
void IdleWait() {
    ++state.waitCount;
    if (!state.instant) {
        std::vector<pollfd> fds;
        fds.reserve(state.descriptors.size());
        for (int fd : state.descriptors) fds.push_back(pollfd{fd, POLLIN, 0});
        if (WaitUnlessSignalled(fds.data(), fds.size(), kIdleTimeoutMs) > 0) {
            // A closed descriptor would make every later wait return at once.
            for (const pollfd& entry : fds)
                if (entry.revents & POLLNVAL) RemoveIdleDescriptor(entry.fd);
        }
    }
    RunHooks();
    PollSignals();
}

void UseInstantIdle(bool instant) {
    state.instant = instant;
    state.waitCount = 0;
}

int IdleWaitCount() { return state.waitCount; }
