#include "common/layer_reset.h"

#include "common/door_log.h"

void ResetCommonState() {
    DoorLogReset();
    // A test writes no log unless it asks for one.
    SetLogFile("OFF");
}
