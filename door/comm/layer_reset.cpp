/*
 * Puts every module of the port layer back to its start state.
 */
#include "door/comm/layer_reset.h"

#include "door/comm/digi.h"
#include "door/comm/fossil.h"
#include "door/comm/port.h"
#include "door/comm/uart.h"

void ResetCommState() {
    UartReset();
    CommReset();
    FossilReset();
    DigiReset();
}
