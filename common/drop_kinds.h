#pragma once
// Every kind of BBS drop file the door reads, in one table. The door's session enum, the
// control file's BBSTYPE keywords, the reader dispatch, the file names, kestrim's drop-file
// menu and the fuzz targets all come from these rows, so a new kind is one row here plus
// its reader in door/config.
//
// The table is a list macro because one of its columns is the reader: the door expands it
// into its dispatch, while kestrim, which has no readers, takes only the other columns
// (kDropKinds below). The rows stand in kestrim's menu order.
//
// Columns of ROW:
//   name        the DropFileKind enumerator
//   value       its number; MURVANE.DAT stores the keyword, never the number
//   keyword     the BBSTYPE value, upper case; "" for a kind no keyword selects
//   fileName    the file read from the drop-file directory, spelt as the door looks for it
//               ("#" stands for the node's suffix); "" for none
//   reader      the door/config procedure, given the DoorSession, that reads it
//   fuzzTarget  the libFuzzer target (fuzz/, fuzz/corpus/<target>/) that feeds the reader;
//               kinds sharing a target read the same input in turn; "" for none
//   menuKey     kestrim's drop-file menu key; 0 keeps the kind off the menu
//   menuText    the menu line after its key
//   description what line A of kestrim's main menu shows for the kind
#include <cstdint>
#include <string_view>

#define MURVANE_DROP_FILE_KINDS(ROW)                                                           \
    ROW(kDoorSys, 11, "DOORSYS", "DOOR.SYS", ReadDoorSys, "door_sys", 'A',                    \
        "`@WildCat!`4/`@GAP`4/`@TAG`4/`@etc `4(`@DOOR.SYS`4)", "DOOR.SYS")                    \
    ROW(kDorinfo1, 9, "DORINFO1", "DORINFO1.DEF", ReadDorinfo, "dorinfo", 'B',                \
        "`@Remote Access`4/`@etc `4(`@DORINFO1.DEF`4)", "DORINFO1.DEF")                         \
    ROW(kRbbs, 7, "RBBS", "DORINFO#.DEF", ReadDorinfo, "dorinfo", 'C',                         \
        "`@RBBS v16.1+ `4(`@DORINFOx.DEF`4)", "RBBS v16.1+ DORINFOx.DEF")                        \
    ROW(kQuick, 3, "QUICK", "DORINFO#.DEF", ReadDorinfo, "dorinfo", 'D',                       \
        "`@QuickBBS`4/`@Force`4/`@RA `4(`@DORINFOx.DEF`4)", "QuickBBS DORINFOx.DEF")            \
    ROW(kPcb14, 10, "PCB14", "PCBoard.Sys", ReadPcboard14, "pcboard14", 'E',                   \
        "`@PCBoard v14 `4(`@PCBOARD.SYS`4)", "PCB v14 PCBOARD.SYS")                             \
    ROW(kPcb15, 6, "PCB15", "PCBoard.Sys", ReadPcboard15, "pcboard14", 'F',                    \
        "`@PCBoard v15 `4(`@PCBOARD.SYS`4)", "PCB v15 PCBOARD.SYS")                             \
    ROW(kPhoenix, 8, "PHOENIX", "info.bbs", ReadInfoBbs, "info_bbs", 'G',                      \
        "`@Phoenix BBS `4(`@INFO.BBS`4)", "INFO.BBS")                                           \
    ROW(kSpitfire, 12, "SPITFIRE", "SFDOORS.DAT", ReadSfdoorsDat, "sfdoors_dat", 'H',          \
        "`@Spitfire `4(`@SFDOORS.DAT`4)", "SFDOORS.DAT")                                        \
    ROW(kWwiv, 5, "WWIV", "chain.txt", ReadChainTxt, "chain_txt", 'I',                         \
        "`@WWIV BBS `4(`@CHAIN.TXT`4)", "CHAIN.TXT")                                            \
    ROW(kTribbs, 14, "TRIBBS", "TRIBBS.SYS", ReadTribbsSys, "tribbs_sys", 'J',                 \
        "`@TriBBS `4(`@TRIBBS.SYS`4)", "TRIBBS.SYS")                                            \
    ROW(kTwoAm, 13, "2AM", "JUMPER.DAT", ReadJumperDat, "jumper_dat", 'K',                     \
        "`@2AM BBS `4(`@JUMPER.DAT`4)", "JUMPER.DAT")                                           \
    ROW(kLocal, 1, "LOCAL", "", SetLocalCaller, "", 'L', "`@Local `4(`@No Dropfile`4)",         \
        "Local Mode")                                                                          \
    ROW(kDoor32, 15, "DOOR32", "door32.sys", ReadDoor32Sys, "door32_sys", 'M',                 \
        "`@Mystic`4/`@Synchronet`4/`@ENiGMA`4/`@etc `4(`@DOOR32.SYS`4)", "DOOR32.SYS")         \
    ROW(kPcb12, 4, "PCB12", "PCBOARD.SYS", ReadPcboard12, "pcboard12", 0, "", "")              \
    ROW(kMaintenance, 0, "", "", SetMaintenanceCaller, "", 0, "", "")

// Which drop file to read: the BBSTYPE values. 2 was never given to a kind.
enum DropFileKind : std::uint8_t {
#define MURVANE_DROP_KIND_ENUMERATOR(name, value, ...) name = value,
    MURVANE_DROP_FILE_KINDS(MURVANE_DROP_KIND_ENUMERATOR)
#undef MURVANE_DROP_KIND_ENUMERATOR
};

// The table's rows without their readers.
struct DropKindRow {
    DropFileKind kind;
    std::string_view keyword;
    std::string_view fileName;
    std::string_view fuzzTarget;
    char menuKey;
    std::string_view menuText;
    std::string_view description;
};

inline constexpr DropKindRow kDropKinds[] = {
#define MURVANE_DROP_KIND_ROW(name, value, keyword, fileName, reader, fuzzTarget, menuKey, menuText, \
                              description)                                                        \
    {name, keyword, fileName, fuzzTarget, menuKey, menuText, description},
    MURVANE_DROP_FILE_KINDS(MURVANE_DROP_KIND_ROW)
#undef MURVANE_DROP_KIND_ROW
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
