#pragma once
// The two record files, byte for byte: LINERS.DAT (one LinerStore, 1005 bytes) and
// MURVANE.CFG (one WallSettings, 1092 bytes). Each file is exactly one packed record at
// offset 0, with no header and no version.
#include <cstdint>

#include "common/short_string.h"

inline constexpr int kWallSlots = 15;

struct LinerStore {
    ShortString<50> liners[kWallSlots];   // slot 1 (index 0) oldest, slot 15 newest
    ShortString<15> authors[kWallSlots];
};
static_assert(sizeof(LinerStore) == 1005);

struct WallSettings {
    ShortString<255> dropFilePath;
    std::uint8_t linerColour;
    std::uint8_t authorColour;
    ShortString<255> addPrompt;
    ShortString<255> sayPrompt;
    ShortString<255> okPrompt;
    std::uint8_t addX, addY;
    std::uint8_t sayX, sayY;
    std::uint8_t okX, okY;
    std::uint8_t linerX[kWallSlots];
    std::uint8_t linerY[kWallSlots];
    std::uint8_t authorX[kWallSlots];
    std::uint8_t authorY[kWallSlots];
};
static_assert(sizeof(WallSettings) == 1092);
