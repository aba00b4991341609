#pragma once
// LINERS.SRC: for each wall entry that came from another board over the network, the
// board's name and the date of its post, beside the store. A record belongs to the entry
// whose stored liner and author it holds, byte for byte, wherever that entry stands
// now; entries that left the wall have their records dropped at the next save. One line
// per record: liner, author, board, date, separated by tabs (which no stored text holds).
#include <string>
#include <vector>

#include "common/records.h"

inline constexpr std::string_view kLinerSourceFile = "LINERS.SRC";

struct LinerSource {
    std::string liner;  // the stored texts, codes included
    std::string author;
    std::string board;  // plain text
    std::string date;   // "2027-01-01 22:44"
};

// The records as the file holds them; none when it is missing or unreadable.
std::vector<LinerSource> LoadLinerSources();

// Keeps the records of entries that stand on the wall; false, with why, when the file
// could not be written.
bool SaveLinerSources(const LinerStore& store, std::vector<LinerSource> sources, std::string& why);

// Whether an entry of the store holds the record's texts.
bool StandsOnWall(const LinerStore& store, const LinerSource& source);

// The board and date of each slot of the store ("" for an entry of this board's own).
struct SlotSources {
    std::string board[kWallSlots];
    std::string date[kWallSlots];
};
SlotSources SourcesOfSlots(const LinerStore& store);
