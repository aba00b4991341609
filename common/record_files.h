#pragma once
// Loading and saving the two record files, LINERS.DAT (LinerStore) and MURVANE.CFG
// (WallSettings), and the store's one change, PushLiner.
//
// Every failure (missing file, read-only file, file shorter than its record, failed
// write) is a run-time error that ends the program (platform/halt.h); nothing is
// returned. An existing file is rewritten in place, never truncated, so bytes behind the
// record survive.
//
// Several BBS nodes run the door against one LINERS.DAT, and the editor may save
// MURVANE.CFG while a door reads it, so every access holds a POSIX record lock on the
// whole file: shared to load, exclusive to create or save. AddLiner is the door's one
// operation to add an entry: it reads, pushes and writes back under one exclusive lock,
// so entries added by nodes at the same moment are all kept.
//
// FileFound (platform/files.h) tells whether a file is present before it is opened.
#include <cstdint>
#include <string_view>

#include "common/records.h"
#include "platform/dos/files.h"

inline constexpr std::string_view kLinerFileName = "LINERS.DAT";
inline constexpr std::string_view kSettingsFileName = "MURVANE.CFG";

inline constexpr std::uint8_t kDefaultLinerColour = 12;
inline constexpr std::uint8_t kDefaultAuthorColour = 4;

// The contents of a newly created file (the bytes behind each text are zero).
LinerStore DefaultLinerStore();
WallSettings DefaultWallSettings();

// MURVANE.CFG.
void LoadWallSettings(WallSettings& settings);
void CreateDefaultWallSettings();
void SaveWallSettings(const WallSettings& settings);

// LINERS.DAT.
void CreateDefaultLinerStore();
// The door's creation of a missing store: like CreateDefaultLinerStore, but a store that
// another node has created since the door looked is kept as it is.
void EnsureLinerStore();
void LoadLinerStore(LinerStore& store);
void SaveLinerStore(const LinerStore& store);

// Moves slots 2 to 15 down into 1 to 14 and puts the new entry into slot 15: the
// liner behind ColourPrefix(linerColour), cut to 50 characters, the author behind
// ColourPrefix(authorColour), cut to 15. A colour number outside 1 to 15 gives the
// prefix of the default colour (12 for liners, 4 for authors), so that every stored
// entry begins with a colour code.
void PushLiner(LinerStore& store, const WallSettings& settings, std::string_view liner,
               std::string_view author);

// The door's add: under an exclusive lock on LINERS.DAT, reads the store as it is now,
// pushes the entry (PushLiner), writes the store back and flushes it to the disk.
void AddLiner(const WallSettings& settings, std::string_view liner, std::string_view author);
