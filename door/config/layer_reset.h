#pragma once
// The configuration readers' reset (see platform/layer_reset.h). They keep no state of
// their own: what they read goes into the session record, which the record layer resets.
void ResetConfigState();
