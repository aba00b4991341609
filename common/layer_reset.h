#pragma once
// The reset of what both programs share (see platform/layer_reset.h). Its modules keep no
// state of their own today: the records live in the programs that load them.
void ResetCommonState();
