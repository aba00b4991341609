#pragma once
// Every kind of BBS drop file the door reads, in one table. The control file's BBSTYPE
// keywords, the file names, kestrim's drop-file menu, the reader dispatch in door/config
// (a table of its own, checked against this one when it compiles) and the fuzz targets'
// inputs all come from these rows, so a new kind is an enumerator, one row here, its
// reader's row in door/config and, when it has a fuzz target, a corpus folder with a seed.
// The rows stand in kestrim's menu order.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

// Which drop file to read: the BBSTYPE values. 2 was never given to a kind. MURVANE.DAT
// stores the keyword, never the number.
enum DropFileKind : std::uint8_t {
    kMaintenance = 0,
    kLocal = 1,
    kQuick = 3,
    kPcb12 = 4,
    kWwiv = 5,
    kPcb15 = 6,
    kRbbs = 7,
    kPhoenix = 8,
    kDorinfo1 = 9,
    kPcb14 = 10,
    kDoorSys = 11,
    kSpitfire = 12,
    kTwoAm = 13,
    kTribbs = 14,
    kDoor32 = 15,
};

struct DropKindRow {
    DropFileKind kind;
    // The BBSTYPE value, upper case; empty for a kind no keyword selects.
    std::string_view keyword = {};
    // The file read from the drop-file directory, spelt as the door looks for it ("#"
    // stands for the node's suffix); empty for none.
    std::string_view fileName = {};
    // The libFuzzer target (fuzz/corpus/<fuzzTarget>/ holds its seeds) that feeds the
    // reader; kinds sharing a target read the same input in turn; empty for none.
    std::string_view fuzzTarget = {};
    // Kestrim's drop-file menu key; 0 keeps the kind off the menu.
    char menuKey = 0;
    // The menu line after its key.
    std::string_view menuText = {};
    // What line A of kestrim's main menu shows for the kind.
    std::string_view description = {};
};

inline constexpr DropKindRow kDropKinds[] = {
    {.kind = kDoorSys, .keyword = "DOORSYS", .fileName = "DOOR.SYS", .fuzzTarget = "door_sys",
     .menuKey = 'A', .menuText = "`@WildCat!`4/`@GAP`4/`@TAG`4/`@etc `4(`@DOOR.SYS`4)",
     .description = "DOOR.SYS"},
    {.kind = kDorinfo1, .keyword = "DORINFO1", .fileName = "DORINFO1.DEF", .fuzzTarget = "dorinfo",
     .menuKey = 'B', .menuText = "`@Remote Access`4/`@etc `4(`@DORINFO1.DEF`4)",
     .description = "DORINFO1.DEF"},
    {.kind = kRbbs, .keyword = "RBBS", .fileName = "DORINFO#.DEF", .fuzzTarget = "dorinfo",
     .menuKey = 'C', .menuText = "`@RBBS v16.1+ `4(`@DORINFOx.DEF`4)",
     .description = "RBBS v16.1+ DORINFOx.DEF"},
    {.kind = kQuick, .keyword = "QUICK", .fileName = "DORINFO#.DEF", .fuzzTarget = "dorinfo",
     .menuKey = 'D', .menuText = "`@QuickBBS`4/`@Force`4/`@RA `4(`@DORINFOx.DEF`4)",
     .description = "QuickBBS DORINFOx.DEF"},
    {.kind = kPcb14, .keyword = "PCB14", .fileName = "PCBoard.Sys", .fuzzTarget = "pcboard14",
     .menuKey = 'E', .menuText = "`@PCBoard v14 `4(`@PCBOARD.SYS`4)",
     .description = "PCB v14 PCBOARD.SYS"},
    {.kind = kPcb15, .keyword = "PCB15", .fileName = "PCBoard.Sys", .fuzzTarget = "pcboard14",
     .menuKey = 'F', .menuText = "`@PCBoard v15 `4(`@PCBOARD.SYS`4)",
     .description = "PCB v15 PCBOARD.SYS"},
    {.kind = kPhoenix, .keyword = "PHOENIX", .fileName = "info.bbs", .fuzzTarget = "info_bbs",
     .menuKey = 'G', .menuText = "`@Phoenix BBS `4(`@INFO.BBS`4)", .description = "INFO.BBS"},
    {.kind = kSpitfire, .keyword = "SPITFIRE", .fileName = "SFDOORS.DAT",
     .fuzzTarget = "sfdoors_dat", .menuKey = 'H', .menuText = "`@Spitfire `4(`@SFDOORS.DAT`4)",
     .description = "SFDOORS.DAT"},
    {.kind = kWwiv, .keyword = "WWIV", .fileName = "chain.txt", .fuzzTarget = "chain_txt",
     .menuKey = 'I', .menuText = "`@WWIV BBS `4(`@CHAIN.TXT`4)", .description = "CHAIN.TXT"},
    {.kind = kTribbs, .keyword = "TRIBBS", .fileName = "TRIBBS.SYS", .fuzzTarget = "tribbs_sys",
     .menuKey = 'J', .menuText = "`@TriBBS `4(`@TRIBBS.SYS`4)", .description = "TRIBBS.SYS"},
    {.kind = kTwoAm, .keyword = "2AM", .fileName = "JUMPER.DAT", .fuzzTarget = "jumper_dat",
     .menuKey = 'K', .menuText = "`@2AM BBS `4(`@JUMPER.DAT`4)", .description = "JUMPER.DAT"},
    {.kind = kLocal, .keyword = "LOCAL", .menuKey = 'L', .menuText = "`@Local `4(`@No Dropfile`4)",
     .description = "Local Mode"},
    {.kind = kDoor32, .keyword = "DOOR32", .fileName = "door32.sys", .fuzzTarget = "door32_sys",
     .menuKey = 'M', .menuText = "`@Mystic`4/`@Synchronet`4/`@ENiGMA`4/`@etc `4(`@DOOR32.SYS`4)",
     .description = "DOOR32.SYS"},
    {.kind = kPcb12, .keyword = "PCB12", .fileName = "PCBOARD.SYS", .fuzzTarget = "pcboard12"},
    {.kind = kMaintenance},
};

// The row of a kind; nullptr for a number no kind has.
constexpr const DropKindRow* FindDropKind(std::uint8_t kind) {
    for (const DropKindRow& row : kDropKinds)
        if (row.kind == kind) return &row;
    return nullptr;
}

// The kind of a BBSTYPE keyword (already upper case); nullptr when no kind has it.
constexpr const DropKindRow* FindDropKeyword(std::string_view keyword) {
    if (keyword.empty()) return nullptr;
    for (const DropKindRow& row : kDropKinds)
        if (row.keyword == keyword) return &row;
    return nullptr;
}

namespace drop_kinds_check {

// True when no two rows share what the field gives; with skipUnset, rows where it gives
// the field's empty value (no keyword, no menu key) are left out.
template <typename Field>
constexpr bool Distinct(Field field, bool skipUnset) {
    for (std::size_t i = 0; i < std::size(kDropKinds); ++i) {
        const auto value = field(kDropKinds[i]);
        if (skipUnset && value == decltype(value){}) continue;
        for (std::size_t j = i + 1; j < std::size(kDropKinds); ++j)
            if (value == field(kDropKinds[j])) return false;
    }
    return true;
}

constexpr bool MenuRowsAreWhole() {
    for (const DropKindRow& row : kDropKinds)
        if ((row.menuKey == 0) != row.menuText.empty() || row.menuKey == 'Q') return false;
    return true;
}

}  // namespace drop_kinds_check

static_assert(drop_kinds_check::Distinct([](const DropKindRow& row) { return row.kind; }, false),
              "each kind has one row");
static_assert(drop_kinds_check::Distinct([](const DropKindRow& row) { return row.keyword; }, true),
              "each BBSTYPE keyword selects one kind");
static_assert(drop_kinds_check::Distinct([](const DropKindRow& row) { return row.menuKey; }, true),
              "each menu key selects one kind");
static_assert(drop_kinds_check::MenuRowsAreWhole(),
              "a kind on kestrim's menu has a key other than Q (which quits) and a text");
