#pragma once
// The wall shared with other boards over FTN echomail (InterBBS one-liners). The door
// never talks to the network itself: it hands its posts as packets to the board's tosser
// and reads what the tosser brought in, from the echo's JAM base or from packets the
// tosser sends to the door's address. Settings: door/config/ibbs_settings.h.
//
// Files of the door directory:
//   IBBSOUT/      posts not yet handed over (the post directory was missing or full):
//                 sent by the next door or import, oldest first
//   IBBS.SEEN     the MSGIDs already on the wall or skipped, newest last, so that no post
//                 is merged twice; the door's own posts are known by its address
//   LINERS.SRC    for each wall entry that came from the network: its board and date
//                 (common/liner_sources.h)
//   IBBS.ERR      the last failure, for --ibbs-check
#include <string>
#include <string_view>

#include "common/records.h"
#include "door/config/ibbs_settings.h"

inline constexpr std::string_view kIbbsQueueDir = "IBBSOUT";
inline constexpr std::string_view kIbbsSeenFile = "IBBS.SEEN";
inline constexpr std::string_view kIbbsErrorFile = "IBBS.ERR";

// What an import brought.
struct IbbsImportResult {
    int merged = 0;     // entries put on the wall
    int skipped = 0;    // IBOL posts not taken: seen already, our own, or without a field
    int waiting = 0;    // IBOL posts found that were not merged before
    std::string problem;
};

// After a caller's liner was stored (the stored texts, codes included): one post into the
// echo, when IBBS is SEND or BOTH. Never stops the door: a post that cannot be handed over
// waits in IBBSOUT and the reason is reported.
void IbbsPostLiner(const IbbsSettings& settings, std::string_view storedLiner,
                   std::string_view storedAuthor);

// Hands the posts waiting in IBBSOUT to the post directory.
void IbbsSendQueued(const IbbsSettings& settings, std::string& problem);

// With IBBS BOTH: merges what arrived since the last look into the wall, under the
// store's lock. patienceMs bounds the wait for the JAM base's lock.
IbbsImportResult IbbsImport(const IbbsSettings& settings, const WallSettings& wall,
                            int patienceMs);

// Counts the IBOL posts waiting at the read place, without taking them.
int IbbsCountWaiting(const IbbsSettings& settings, std::string& problem);

// Reports a failure of the sharing to the sysop and keeps it in IBBS.ERR: in a session on
// the local screen and, once the terminal is given back, on standard error; from the
// shell on standard error at once.
enum class IbbsReportTo { Session, Shell };
void ReportIbbsProblem(std::string_view problem, IbbsReportTo to);

// The verbs: murvane --ibbs-import and murvane --ibbs-check. Exit codes 0 and 1.
int IbbsImportVerb();
int IbbsCheckVerb();

struct IbbsVerbState {
    bool importRequested = false;
    bool checkRequested = false;
};
extern IbbsVerbState ibbsVerbState;
void IbbsVerbReset();
// Takes --ibbs-import and --ibbs-check (true); any other option is not this module's.
bool TakeIbbsOption(std::string_view option, std::string& error);
