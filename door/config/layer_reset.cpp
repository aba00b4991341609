/*
 * Resets the configuration state by restoring the global interBBS settings to defaults.
 */
#include "door/config/layer_reset.h"

#include "door/config/ibbs_settings.h"

void ResetConfigState() { IbbsSettingsReset(); }
