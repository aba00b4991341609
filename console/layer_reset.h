#pragma once
// The console's reset (see platform/layer_reset.h): a running sysop terminal stopped, the
// headless console started, the ANSI interpreter at its start and the multitasker detected
// again on the PC the platform has just reset.
void ResetConsoleState();
