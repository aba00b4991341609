#pragma once
// The interBBS settings of the control file: whether the wall is shared with the other
// boards of an FTN network through its data echo, and where the door posts and reads.
//
//   IBBS OFF|SEND|BOTH         OFF (the default): the wall is this board's alone; SEND
//                              posts this board's liners; BOTH also shows the others'
//   IBBSADDR zone:net/node[.point]   the address the door posts from
//   IBBSAREA tag               the echo, FSX_DAT by default
//   IBBSPOST directory         where the board's tosser takes packets from
//   IBBSPASSWORD password      the packet password the tosser wants (at most 8)
//   IBBSREAD JAM base          the echo's JAM base, without its extension
//   IBBSREAD PKT directory     where the tosser puts the packets it sends to IBBSADDR
//
// Keys and the words OFF, SEND, BOTH, JAM and PKT go in any case; paths and the password
// keep theirs. A value that is not understood turns the sharing off for the run and is
// said in `problem`: the wall itself never stops for it.
#include <string>
#include <string_view>

#include "common/ftn_address.h"

enum class IbbsMode { Off, Send, Both };
enum class IbbsReadKind { None, Jam, Pkt };

inline constexpr std::string_view kDefaultIbbsArea = "FSX_DAT";

struct IbbsSettings {
    IbbsMode mode = IbbsMode::Off;
    FtnAddress address;
    bool addressGiven = false;
    std::string area{kDefaultIbbsArea};
    std::string postDir;
    std::string password;
    IbbsReadKind readKind = IbbsReadKind::None;
    std::string readPath;
    std::string bbsName;   // BBSNAME: the Source line
    std::string problem;   // the first setting that was not understood, with its line
};

// The door's settings, read with the rest of its control file (ReadControlFile).
extern IbbsSettings ibbsSettings;
void IbbsSettingsReset();

// Reads the IBBS keys and BBSNAME of a control file, for the verbs that run without a
// session. False when the file cannot be read.
bool LoadIbbsSettings(std::string_view controlFileName, IbbsSettings& settings);

// Applies one line of a control file; lines of other keys are left alone.
void ApplyIbbsLine(std::string_view line, IbbsSettings& settings);

// After the last line: a sharing that lacks what it needs is turned off and said.
void FinishIbbsSettings(IbbsSettings& settings);

// The text of a mode, as the control file spells it.
std::string_view IbbsModeText(IbbsMode mode);
