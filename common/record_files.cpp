#include "common/record_files.h"

#include <string>

#include "common/colour_codes.h"
#include "platform/dos/file_probe.h"
#include "platform/runtime/halt.h"

namespace {

// The banner entry of a new store; \xF7 is the code page 437 "approximately" sign.
constexpr std::string_view kBannerLiner = "`8M`7u`%rvane 1.0 \xF7 Tobrell Productio`7n`8s";
constexpr std::string_view kBannerAuthor = "Zorp";
constexpr std::string_view kEmptySlot = " ";

constexpr int kFirstWallRow = 5;
constexpr std::uint8_t kLinerColumn = 7;
constexpr std::uint8_t kAuthorColumn = 60;

[[noreturn]] void LockedOut(std::string_view name) {
    RunError(kAccessDenied, std::string(name) + " stayed locked by another program for " +
                                std::to_string(kLockPatienceMs / 1000) + " seconds");
}

// The whole record under a shared lock: a node that is writing it holds the exclusive
// lock until its record is complete, so no half-written record is read. False for an
// empty file.
template <typename Record>
bool LoadRecord(std::string_view name, Record& record, RecordAccess access) {
    RecordFile file;
    if (access == RecordAccess::Read) RecordOpenForReading(file, name);
    else RecordOpen(file, name);
    if (!RecordLock(file, LockKind::Shared)) LockedOut(name);
    const bool empty = !RecordReadUnlessEmpty(file, &record, sizeof record);
    RecordUnlock(file);
    RecordClose(file);
    return !empty;
}

// Rewritten in place, without truncation: bytes behind the record stay.
template <typename Record>
void SaveRecord(std::string_view name, const Record& record) {
    RecordFile file;
    RecordOpen(file, name);
    if (!RecordLock(file, LockKind::Exclusive)) LockedOut(name);
    RecordRewrite(file, &record, sizeof record);
    RecordUnlock(file);
    RecordClose(file);
}

// A new file is filled only under the exclusive lock, so a node that loads it at that
// moment waits for the whole record instead of reading an empty file. With
// onlyWhenEmpty, a file that another node has filled in the meantime is theirs and keeps
// its contents (and any liner added to it since); a missing one appears whole
// (RecordCreateWhole), as another host may judge an empty file by sizes it cached.
template <typename Record>
void CreateRecord(std::string_view name, const Record& record, bool onlyWhenEmpty) {
    if (onlyWhenEmpty && !FileFound(name) && RecordCreateWhole(name, &record, sizeof record)) return;
    RecordFile file;
    RecordOpenOrCreate(file, name);
    if (!RecordLock(file, LockKind::Exclusive)) LockedOut(name);
    if (!onlyWhenEmpty || RecordSize(file) == 0) {
        if (!onlyWhenEmpty) RecordTruncate(file, 0);
        RecordRewrite(file, &record, sizeof record);
    }
    RecordUnlock(file);
    RecordClose(file);
}

std::string EntryPrefix(std::uint8_t colour, std::uint8_t fallback) {
    std::string prefix = ColourPrefix(colour);
    return prefix.empty() ? ColourPrefix(fallback) : prefix;
}

std::string Octal(unsigned mode) {
    std::string digits;
    for (int shift = 9; shift >= 0; shift -= 3) digits += static_cast<char>('0' + ((mode >> shift) & 7));
    return digits;
}

bool OnlyBlanks(std::string_view text) {
    return StripColourCodes(text).find_first_not_of(' ') == std::string::npos;
}

// The store's rights as they are, and the two ways to a store this user may use: be its
// owner, or be in its group with the group's bits set.
std::string ClosedStore(const FileProbe& probe, bool forWriting) {
    const std::string user = RunningUserName();
    const std::string needed = forWriting ? "0660" : "0640";
    std::string text = std::string("cannot ") + (probe.readable ? "write" : "read") + " LINERS.DAT: it has mode " +
                       Octal(probe.mode) + ", owner " + probe.owner + " and group " + probe.group +
                       ", and this runs as " + user + "; ";
    if (probe.ours) return text + "give it mode " + needed;
    return text + "run this as " + probe.owner + ", or give the store mode " + needed + " and a group that " +
           user + " is in";
}

}  // namespace

std::string LinerStoreProblem(bool forWriting) {
    const FileProbe probe = ProbeFile(kLinerFileName);
    // An empty file is what a creation cut short leaves: no wall yet, as a missing one.
    if (!probe.found || probe.size == 0)
        return "no wall here: LINERS.DAT is missing (the door creates it at its first session)";
    if (probe.size < sizeof(LinerStore))
        return "LINERS.DAT is damaged: " + std::to_string(probe.size) + " bytes, shorter than the 1005 of a wall";
    if (!probe.readable || (forWriting && !probe.writable)) return ClosedStore(probe, forWriting);
    return {};
}

bool EntryEmpty(std::string_view liner, std::string_view author) { return OnlyBlanks(liner) && OnlyBlanks(author); }

LinerStore DefaultLinerStore() {
    LinerStore store{};
    for (int slot = 0; slot < kWallSlots; ++slot) {
        store.liners[slot] = kEmptySlot;
        store.authors[slot] = kEmptySlot;
    }
    store.liners[0] = kBannerLiner;
    store.authors[0] = kBannerAuthor;
    return store;
}

WallSettings DefaultWallSettings() {
    WallSettings settings{};
    settings.dropFilePath = "c:\\bbs";
    settings.linerColour = kDefaultLinerColour;
    settings.authorColour = kDefaultAuthorColour;
    settings.addPrompt = "`8S`7o`%mething to Add? `8[`%N`8]: ";
    settings.sayPrompt = "`8S`7a`%y Your Peac`7e`8!:`% ";
    settings.okPrompt = "`8I`7s `%it a keeper? `8[`%Y`8]: ";
    settings.addX = 7;
    settings.addY = 22;
    settings.sayX = 7;
    settings.sayY = 22;
    settings.okX = 7;
    settings.okY = 23;
    for (int slot = 0; slot < kWallSlots; ++slot) {
        const auto row = static_cast<std::uint8_t>(kFirstWallRow + slot);
        settings.linerX[slot] = kLinerColumn;
        settings.linerY[slot] = row;
        settings.authorX[slot] = kAuthorColumn;
        settings.authorY[slot] = row;
    }
    return settings;
}

bool LoadWallSettings(WallSettings& settings, RecordAccess access) {
    return LoadRecord(kSettingsFileName, settings, access);
}

void CreateDefaultWallSettings() { CreateRecord(kSettingsFileName, DefaultWallSettings(), false); }

void EnsureWallSettings() { CreateRecord(kSettingsFileName, DefaultWallSettings(), true); }

void SaveWallSettings(const WallSettings& settings) { SaveRecord(kSettingsFileName, settings); }

void CreateDefaultLinerStore() { CreateRecord(kLinerFileName, DefaultLinerStore(), false); }

void EnsureLinerStore() { CreateRecord(kLinerFileName, DefaultLinerStore(), true); }

void LoadLinerStore(LinerStore& store) {
    if (LoadRecord(kLinerFileName, store, RecordAccess::Read)) return;
    EnsureLinerStore();
    if (!LoadRecord(kLinerFileName, store, RecordAccess::Read)) RunError(kDiskReadError);
}

void SaveLinerStore(const LinerStore& store) { SaveRecord(kLinerFileName, store); }

void PushLiner(LinerStore& store, const WallSettings& settings, std::string_view liner,
               std::string_view author) {
    // Each text moves into the field below, whose bytes behind the text keep what was
    // there: a field is rewritten as a text, like every other write of one.
    for (int slot = 0; slot + 1 < kWallSlots; ++slot) {
        store.liners[slot].Assign(store.liners[slot + 1].View());
        store.authors[slot].Assign(store.authors[slot + 1].View());
    }
    store.liners[kWallSlots - 1] =
        EntryPrefix(settings.linerColour, kDefaultLinerColour) + std::string(liner);
    store.authors[kWallSlots - 1] =
        EntryPrefix(settings.authorColour, kDefaultAuthorColour) + std::string(author);
}

// Another node may have changed the store since this door loaded it, so the change goes
// onto the store as it is on the disk now, and the lock is held from the read to the
// flush.
StoreChange ChangeLinerStore(const std::function<void(LinerStore& store)>& change, std::string* why) {
    RecordFile file;
    if (!RecordOpenIfRegular(file, kLinerFileName)) return StoreChange::NoRegularFile;
    if (!RecordLock(file, LockKind::Exclusive)) {
        RecordClose(file);
        return StoreChange::Busy;
    }
    LinerStore current = DefaultLinerStore();
    RecordReadUnlessEmpty(file, &current, sizeof current);
    change(current);
    std::string failure;
    const RewriteOutcome outcome = RecordTryRewrite(file, &current, sizeof current, failure);
    RecordUnlock(file);
    RecordClose(file);
    if (outcome == RewriteOutcome::LeftToFinish)
        NoteOnStderr("LINERS.DAT was left to finish (" + failure +
                     "): LINERS.NEW holds the new wall, which every reader sees and the next change of the wall writes into LINERS.DAT.");
    if (outcome != RewriteOutcome::NotWritten) return StoreChange::Made;
    if (why) *why = failure;
    return StoreChange::NotWritten;
}

StoreChange AddLiner(const WallSettings& settings, std::string_view liner, std::string_view author,
                     std::string* why) {
    return ChangeLinerStore([&](LinerStore& store) { PushLiner(store, settings, liner, author); }, why);
}

void DropLiner(LinerStore& store, int slot) {
    if (slot < 1 || slot > kWallSlots) return;
    for (int k = slot - 1; k > 0; --k) {
        store.liners[k].Assign(store.liners[k - 1].View());
        store.authors[k].Assign(store.authors[k - 1].View());
    }
    store.liners[0].Assign(kEmptySlot);
    store.authors[0].Assign(kEmptySlot);
}

StoreChange RemoveLiner(int slot, std::string& liner, std::string& author, std::string* why) {
    return ChangeLinerStore(
        [&](LinerStore& store) {
            if (slot < 1 || slot > kWallSlots) return;
            liner = store.liners[slot - 1].Str();
            author = store.authors[slot - 1].Str();
            DropLiner(store, slot);
        },
        why);
}
