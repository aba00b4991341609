#include "common/layer_reset.h"

void ResetCommonState() {}
