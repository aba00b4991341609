#pragma once
// What the caller's terminal still owes the door: the answers to the start-up queries
// (the RIP query and the cursor-position queries) that had not come when their wait
// ended. A terminal under load may answer after the door has moved on; every byte from
// the caller passes through here, an owed answer that comes late is taken out, never
// seen as keys, and every other byte goes on in order.
#include <cstdint>
#include <functional>

// The next key from the caller's line, owed answers taken out.
bool ReceiveCallerKey(std::uint8_t& key);
// A key from the caller is ready.
bool CallerKeyWaiting();

// The start-up queries' wait: the caller's bytes as they come, each handed to take until
// it says the answer is complete or waitMs have passed; blocked in the idle wait between
// (woken by a byte, never by a tick), the carrier and the time limit looked after.
void AwaitCallerAnswer(std::uint64_t waitMs, const std::function<bool(std::uint8_t)>& take);

// Answers still owed: cursor reports, and a RIP reply (which a terminal sends before the
// report of a cursor query that followed the RIP query, so a report settles it too).
void OweCallerReplies(int cursorReports, bool ripReply);
// The cursor reports owed, which the caller takes over (the door waits for them again).
int TakeOwedCursorReports();
// A byte a start-up wait read that belongs to what follows it: taken as if it came now.
void PutBackCallerByte(std::uint8_t byte);

// Milliseconds until bytes held as the possible start of an owed answer go on as keys
// (kNothingHeld when none are held): a lone Esc or "R" is the caller's after a moment.
inline constexpr std::uint64_t kNothingHeld = UINT64_MAX;
std::uint64_t MsUntilHeldBytesGo();

void CallerRepliesReset();
