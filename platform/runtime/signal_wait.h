#pragma once
// The one blocking wait of the layer. An ending signal (SIGHUP, SIGTERM, SIGINT,
// SIGQUIT) that arrives just before the wait or during it ends the wait at once: its
// handler writes to a pipe that every wait watches, so none can slip in between the test
// and the sleep.
#include <poll.h>

#include <cstddef>

// Waits up to timeoutMs (negative: no limit) for input on fds (count may be 0, at most
// 15 are watched). Returns how many of fds are ready, or what poll() returns on an
// error; 0 at once when a signal waits for PollSignals. While the exit chain runs, a
// waiting signal no longer cuts the wait short.
int WaitUnlessSignalled(pollfd* fds, std::size_t count, int timeoutMs);
