#pragma once
// FTN packets, type 2 with the type 2+ header (FTS-0001, FSC-0039/0048): how mail travels
// between a board's tosser and its mailer. A packet is a 58-byte header, the packed
// messages one after another, and two zero bytes. All numbers are little-endian.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ftn_address.h"

inline constexpr std::size_t kPacketHeaderSize = 58;
inline constexpr std::size_t kPacketPasswordSize = 8;
// What a reader keeps of one message's text: an IBOL post is a few hundred bytes, and a
// packet that claims more cannot make the reader hold it.
inline constexpr std::size_t kPacketTextLimit = 64 * 1024;

struct PacketTime {
    int year = 1980;
    int month = 1;  // 1 to 12 (the header stores 0 to 11)
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

struct PacketHeader {
    FtnAddress origin;
    FtnAddress destination;
    PacketTime created;
    std::string password;  // at most 8 characters: tossers compare no more
};

struct PacketMessage {
    FtnAddress origin;       // net and node only: zone and point travel in kludges
    FtnAddress destination;
    std::uint16_t attribute = 0;
    std::string dateTime;    // "DD Mon YY  HH:MM:SS", 19 characters
    std::string toName;      // at most 35 characters
    std::string fromName;    // at most 35
    std::string subject;     // at most 71
    std::string text;        // lines ending in CR
};

// The packet of these messages. Names, subject and password are cut to their fields, and
// a NUL inside a text (which would end it early) is dropped.
std::string BuildPacket(const PacketHeader& header, const std::vector<PacketMessage>& messages);

// "01 Jan 27  22:44:30", the packed message's date of FTS-0001.
std::string PacketDateTime(const PacketTime& time);

enum class PacketRead {
    whole,      // header, messages and the closing zeros
    truncated,  // the messages before the cut were delivered; the rest is lost
    notPacket,  // no type 2 header: nothing delivered
};

// Reads the header and hands each message to `each`, in packet order, without keeping
// them. A message type other than 2, or bytes that end inside a message, end the read as
// truncated. A text longer than kPacketTextLimit is cut there.
PacketRead ReadPacket(std::string_view bytes, PacketHeader& header,
                      const std::function<void(const PacketMessage&)>& each);
