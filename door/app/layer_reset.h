#pragma once
// The door program's reset (see platform/layer_reset.h): the wall it loaded and the
// --print-wall option.
void ResetAppState();
