/*
 * Resets the console's state, backend first.
 */
#include "console/layer_reset.h"

#include "console/ansi.h"
#include "console/console.h"
#include "console/environment.h"

void ResetConsoleState() {
    // Goes first: a backend's stop clears the hooks that starting sets.
    ConsoleStop();
    ConsoleStartHeadless();
    AnsiStateReset();
    EnvironmentReset();
}
