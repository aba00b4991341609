#pragma once
// Loading and saving the two record files, LINERS.DAT (LinerStore) and MURVANE.CFG
// (WallSettings), and the store's one change, PushLiner.
//
// Every failure (missing file, read-only file, file shorter than its record, failed
// write) is a run-time error that ends the program (platform/runtime/halt.h); nothing is
// returned. An existing file is rewritten in place, never truncated, so bytes behind the
// record, hard links and other hosts' views of the file survive; every rewrite goes
// through RecordRewrite, so a kill, a full disk or a power loss leaves the old record or
// the new one, whole. An empty file is a missing one: it is given its default contents
// under the exclusive lock and never read as a record.
//
// Several BBS nodes, on one host or several sharing the directory, run the door against
// one LINERS.DAT, and the editor may save MURVANE.CFG while a door reads it, so every
// access holds a POSIX record lock on the whole file: shared to load, exclusive to
// create or save, and what is read under it is what the file system holds at that
// moment. A lock that another program keeps for longer than the lock patience (10
// seconds) ends the wait: a load or a save stops with a run-time error that says so, an
// add reports that the liner was not stored. ChangeLinerStore is the door's and the
// editor's one way to change the store: it reads, changes and writes back under one
// exclusive lock, so changes made by nodes at the same moment are all kept.
//
// FileFound (platform/dos/files.h) tells whether a file is present before it is opened.
#include <cstdint>
#include <functional>
#include <string>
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

// MURVANE.CFG. The door only reads it (RecordAccess::Read); the editor, which writes it
// later, opens it for writing from the start. False when the file is empty: it counts as
// missing, and settings is left alone.
bool LoadWallSettings(WallSettings& settings, RecordAccess access = RecordAccess::Read);
void CreateDefaultWallSettings();
// The editor's creation of missing settings: like CreateDefaultWallSettings, but only a
// missing or empty MURVANE.CFG is filled; one that another program has filled since the
// editor looked keeps what it holds.
void EnsureWallSettings();
void SaveWallSettings(const WallSettings& settings);

// LINERS.DAT.
void CreateDefaultLinerStore();
// The door's creation of a missing store: like CreateDefaultLinerStore, but only a
// missing or empty store is filled; one that another node has filled since the door
// looked is kept as it is.
void EnsureLinerStore();
// Opens the store for reading only; an empty store is first given the default contents
// (EnsureLinerStore), which needs write access.
void LoadLinerStore(LinerStore& store);

// Why a command from the shell cannot use the store (empty when it can read it, and
// write it when forWriting): missing, damaged, or closed to this user, then with its
// mode, owner and group and what would let this user in.
std::string LinerStoreProblem(bool forWriting);

// An entry whose liner and author show nothing but blanks: a slot never filled or one
// taken down.
bool EntryEmpty(std::string_view liner, std::string_view author);
void SaveLinerStore(const LinerStore& store);

// Moves slots 2 to 15 down into 1 to 14 and puts the new entry into slot 15: the
// liner behind ColourPrefix(linerColour), cut to 50 characters, the author behind
// ColourPrefix(authorColour), cut to 15. A colour number outside 1 to 15 gives the
// prefix of the default colour (12 for liners, 4 for authors), so that every stored
// entry begins with a colour code.
void PushLiner(LinerStore& store, const WallSettings& settings, std::string_view liner,
               std::string_view author);

// What a change of the store came to: made, or not made because another program kept
// the store locked for the whole lock patience (Busy), because LINERS.DAT stands for
// no regular file (a FIFO, a device, a link to one: NoRegularFile), where it could not
// be stored, or because the new store could not be written (a full disk, a quota, a
// file-size limit, an I/O error: NotWritten); nothing is changed and no journal is left
// then.
enum class StoreChange { Made, Busy, NoRegularFile, NotWritten };

// Under an exclusive lock on the existing LINERS.DAT, reads the store as it is
// now (the default store when the file is empty), lets change alter it, and rewrites it
// (RecordTryRewrite). A failed write gives NotWritten with why (what failed and the
// system's reason). A change whose journal was written whole but whose file could not be
// finished is Made: every reader sees it, and the next change finishes the file; that is
// noted on stderr.
StoreChange ChangeLinerStore(const std::function<void(LinerStore& store)>& change, std::string* why = nullptr);

// The door's add: PushLiner on the store as it is now, through ChangeLinerStore.
StoreChange AddLiner(const WallSettings& settings, std::string_view liner, std::string_view author,
                     std::string* why = nullptr);

// The sysop's take-down of slot 1 to 15: the entries older than it move one slot towards
// the newest, each text into the field above as a push moves them, and slot 1 becomes
// the empty entry (" " and " "). The newer entries stay where they are.
void DropLiner(LinerStore& store, int slot);

// The sysop's remove: DropLiner on the store as it is now, through ChangeLinerStore,
// giving the texts that stood in the slot; nothing is changed unless Made.
StoreChange RemoveLiner(int slot, std::string& liner, std::string& author, std::string* why = nullptr);
