#pragma once
// Giving the processor away while the door has nothing to do. The idle wait blocks in
// poll() on the keyboard, every open line and the signal that ends the program, until
// one of them has something or the next moment something visible is due; it never
// wakes on a fixed tick. Before it blocks, pending output reaches the lines and the
// terminal is refreshed; after it, what arrived is taken in. A delay does the same
// around its sleep.
#include <cstdint>
#include <functional>

// A source of input the idle wait watches (a file descriptor) ...
void AddIdleDescriptor(int fd);
void RemoveIdleDescriptor(int fd);
// A descriptor whose reader takes nothing for now (its line is over its input budget) is
// watched for a hang-up only, until released: poll() would report its waiting input at
// once on every wait. Its reader ends the wait in time itself (a preparation's limit).
void HoldIdleDescriptor(int fd, bool held);

// ... work that must run before any wait or delay blocks (output handed to the lines,
// the terminal refreshed), each saying how soon the wait must end at the latest: in
// milliseconds, or kIdleNoLimit. Returns an id for RemoveIdlePreparation.
inline constexpr int kIdleNoLimit = -1;
int AddIdlePreparation(std::function<int()> prepare);
void RemoveIdlePreparation(int id);

// ... work that must run after every wait and delay (the machine takes in line input) ...
int AddWakeHook(std::function<void()> hook);
void RemoveWakeHook(int id);

// ... and work that runs after every idle wait only (test scripts acting "when the door
// next idles"). Returns an id for RemoveIdleHook.
int AddIdleHook(std::function<void()> hook);
void RemoveIdleHook(int id);

// How long the next idle wait may block: milliseconds, or kIdleNoLimit for as long as
// nothing arrives. Without it a wait only looks: a time slice given away in passing
// (between two steps of a start-up check) must not hold the door up.
void WakeIdleWithin(int ms);

// The idle wait itself.
void IdleWait();

// How many waits and delays have ended: a line looks at its descriptor again after each,
// since input may have come meanwhile.
std::uint64_t IdleWakeCount();

// True while the wake hooks of an idle wait run that ended with none of its descriptors
// ready (its time was up): a hook need not look at them again at once. What arrives just
// after is still there for the next wait, which then ends at once.
bool IdleWakeFoundQuiet();

// A delay of ms milliseconds, the preparations before it and the wake hooks after it.
// A signal cuts it short. The clock's Delay runs this.
void IdleDelay(std::uint32_t ms);

// Test double: the idle wait returns at once, counting its calls; the limit the last
// wait had (kIdleNoLimit, or milliseconds).
void UseInstantIdle(bool instant);
int IdleWaitCount();
int LastIdleLimit();
// Tests: no descriptor, no idle hook, a real wait that only looks. Preparations and wake
// hooks stay: the modules that added them take them back at their own resets.
void IdleReset();
