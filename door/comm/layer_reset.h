#pragma once
// The port drivers' reset (see platform/layer_reset.h): the built-in UART driver, the
// port interface with its real drivers and port table back in place, FOSSIL and DigiBoard.
void ResetCommState();
