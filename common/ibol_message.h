#pragma once
// InterBBS one-liners (IBOL): every board of a network posts each liner it keeps as an
// echomail message in the network's data echo, and shows the liners the other boards
// posted. A post is addressed to IBBS1LINE with the subject "InterBBS Oneliner"; its
// body holds "Author:", "Source:" and one or more "Oneliner:" lines. Colours travel as
// pipe codes, |00 to |15 for the foreground and |16 to |23 for the background.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kIbolToName = "IBBS1LINE";
inline constexpr std::string_view kIbolSubject = "InterBBS Oneliner";

// Whether a message of the echo is an IBOL post (To and subject, case-blind); the same
// echo carries other boards' machine-read traffic, such as last callers.
bool IsIbolMessage(std::string_view toName, std::string_view subject);

struct IbolPost {
    std::string author;
    std::string source;
    std::vector<std::string> oneliners;
};

// Reads a post's body as other boards write it: lines ending in CR, LF or CR LF; the
// three prefixes taken case-blind on whatever line they stand; kludges (01h), WWIV's
// 04h control line, the AREA line, tear, origin, SEEN-BY and PATH lines skipped, and
// everything else ignored. False when Author, Source or every Oneliner is missing.
bool ReadIbolBody(std::string_view text, IbolPost& post);

// What the door writes into the echo for one liner of its own.
struct IbolOutgoing {
    std::string area;         // "FSX_DAT"
    std::string address;      // the board's FTN address, "21:1/101.1"
    std::uint32_t serial = 0; // the MSGID's number, unique for this address
    std::string program;      // "Murvane 1.0", for PID and the tear line
    std::string utcOffset;    // "0100", "-0500"
    std::string author;
    std::string source;       // the board's name, pipe codes allowed
    std::string oneliner;     // pipe codes allowed
};

// The echomail text: AREA line, MSGID, PID, TZUTC and CHRS kludges, the three body
// lines, tear and origin lines, every line ending in CR.
std::string IbolMessageText(const IbolOutgoing& post);

// "21:1/101.1 0001e240": the MSGID of a post, as its kludge and the dupe check use it.
std::string IbolMsgId(const std::string& address, std::uint32_t serial);

// The MSGID a message text carries in its kludge, or "" without one.
std::string MessageMsgId(std::string_view text);

// The character set a message's CHRS kludge names ("UTF-8 4" gives "UTF-8"), or "" when
// the text has none (code page 437 then, as for most of the echo).
std::string MessageCharset(std::string_view text);

// A UTF-8 text as code page 437: ASCII stays as it is, each other character that the code
// page has becomes its byte; characters it has not, and bytes that are no UTF-8, go.
std::string Utf8ToCp437Text(std::string_view text);

// The wall's colour codes as pipe codes: each code becomes the pipe code of its colour
// (blinking ones as their steady colour: pipe codes have no blink), and a backtick that
// starts no code is dropped.
std::string ColourCodesToPipeCodes(std::string_view text);

// A post's text as a wall field holds it: pipe codes |01 to |15 become colour codes
// (|00 and the backgrounds |16 to |31 have none and go), a backtick becomes an
// apostrophe so that no text can turn into a code, bytes below 32, DEL and 255 are
// removed, blanks are squeezed, and the result is cut at a word boundary to at most
// `visible` characters and `bytes` bytes codes included. `leadCode`, when it is a code
// character, opens the text unless the text opens with a colour of its own.
std::string IbolFieldText(std::string_view text, std::size_t visible, std::size_t bytes,
                          char leadCode);
