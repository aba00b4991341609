#pragma once
// The resident serial driver on interrupt 14h: one driver answering both interfaces the
// door can use, the FOSSIL revision 5 functions and the DigiBoard functions. DX is the
// port (COM number - 1); port k reaches COM k+1's line, and a port with no line answers
// as one the driver does not serve. Status comes from the line.
#include <string>

#include "platform/pc/intr.h"

// Installs the driver on 14h (main programs, at start).
void Int14Install();
// The driver itself, for tests that call it directly.
void Int14Answer(Registers& regs);

// The driver's identification (FOSSIL 1Bh) and name (DigiBoard 06h); tests give others.
void SetInt14Texts(const std::string& identification, const std::string& name);
void Int14Reset();
