/*
 * Hands the reset to each module that keeps its own state.
 */
#include "door/app/layer_reset.h"

#include "door/app/door_main.h"
#include "door/app/ibbs.h"
#include "door/app/wall_print.h"

void ResetAppState() {
    DoorMainReset();
    WallPrintReset();
    IbbsVerbReset();
}
