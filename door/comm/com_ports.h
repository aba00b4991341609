#pragma once
// The COM ports a session can name: COM1 to COM4, each with an address and IRQ in the
// port table.
inline constexpr int kComPorts = 4;
