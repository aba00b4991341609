#pragma once
// The door program's reset (see platform/layer_reset.h): the wall it loaded, the
// --print-wall option and the InterBBS verbs.
void ResetAppState();
