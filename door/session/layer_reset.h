#pragma once
// The session's reset (see platform/layer_reset.h): start-up, output, input and the
// supervision of the caller's time.
void ResetSessionState();
