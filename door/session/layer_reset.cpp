/*
 * Chains four resets in turn, keeping no state itself.
 */
#include "door/session/layer_reset.h"

#include "door/session/input.h"
#include "door/session/output.h"
#include "door/session/startup.h"
#include "door/session/supervision.h"

void ResetSessionState() {
    StartupReset();
    OutputReset();
    // Also forgets replies the caller's terminal still owes.
    InputReset();
    SupervisionReset();
}
