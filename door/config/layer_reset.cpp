#include "door/config/layer_reset.h"

void ResetConfigState() {}
