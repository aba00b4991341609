#pragma once
// Giving the processor away while the door has nothing to do: block in poll() on the
// keyboard and every open line until input arrives, at most 10 ms.
#include <functional>

// A source of input the idle wait watches (a file descriptor) ...
void AddIdleDescriptor(int fd);
void RemoveIdleDescriptor(int fd);

// ... and work that must run whenever the door idles (the machine's service step).
// Returns an id for RemoveIdleHook.
int AddIdleHook(std::function<void()> hook);
void RemoveIdleHook(int id);

// The idle wait itself.
void IdleWait();

// Test double: the idle wait returns at once, counting its calls.
void UseInstantIdle(bool instant);
int IdleWaitCount();
