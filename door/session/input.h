#pragma once
// Session input: keys from the caller and the sysop merged into one stream through one
// wait loop that keeps the session supervised while it waits.
#include <cstdint>
#include <string>

#include "common/short_string.h"

struct InputState {
    std::int16_t waitCounter = 0;
    bool lastKeyRemote = false;
    ShortString<255> stackedInput;
};

extern InputState inputState;
void InputReset();

bool ReceiveRemoteKey(std::uint8_t& byte);
void ReadLocalKey(std::uint8_t& key);
void WaitKey(std::uint8_t& key);
void GetKey(std::uint8_t& key);
void GetTypedKey(std::uint8_t& key);
bool KeyWaiting();
void ReadLine(std::string& text, std::uint8_t maxLength);
void TakeStackedInput(std::string& text);
