#pragma once
// JAM message bases, read as Mystic, crashmail and GoldED write them. An area is four
// files with one base name: .jhr (a 1024-byte base header, then per message a 76-byte
// header and its subfields), .jdt (the texts), .jdx (8 bytes per message number from
// BaseMsgNum: the CRC of the lower-cased To name and the header's offset in .jhr) and
// .jlr (16 bytes per reader: name CRC, user id, last read, highest read). All numbers
// are little-endian; dates are seconds since 1970 in local time.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

inline constexpr std::size_t kJamBaseHeaderSize = 1024;
inline constexpr std::size_t kJamMessageHeaderSize = 76;
inline constexpr std::size_t kJamIndexEntrySize = 8;
inline constexpr std::size_t kJamLastReadSize = 16;

inline constexpr std::uint32_t kJamLocal = 0x00000001;
inline constexpr std::uint32_t kJamSent = 0x00000010;
inline constexpr std::uint32_t kJamTypeEcho = 0x01000000;
inline constexpr std::uint32_t kJamDeleted = 0x80000000;

struct JamBaseHeader {
    std::uint32_t dateCreated = 0;
    std::uint32_t modCounter = 0;
    std::uint32_t activeMsgs = 0;
    std::uint32_t baseMsgNum = 1;
};

struct JamMessage {
    std::uint32_t number = 0;
    std::uint32_t attribute = 0;
    std::uint32_t dateWritten = 0;
    std::string fromName;
    std::string toName;
    std::string subject;
    std::string msgId;
    std::string charset;  // of its CHRS kludge ("UTF-8"), "" without one
    std::string text;  // lines ending in CR
};

enum class JamRead {
    whole,
    damaged,  // what could be read was delivered; the rest of the base is unreadable
    notJam,   // no JAM base header: nothing delivered
};

// The base header of a .jhr file's first 1024 bytes.
JamRead ReadJamBaseHeader(std::string_view jhr, JamBaseHeader& header);

// The highest message number the index holds (BaseMsgNum - 1 for an empty base).
std::uint32_t JamHighestNumber(const JamBaseHeader& header, std::string_view jdx);

// Hands the live messages numbered above `after` to `each`, newest first, until `each`
// returns false. Deleted messages and index entries marked gone are skipped; a header or
// text that lies outside its file, or a header without its signature, is skipped too and
// makes the result `damaged`. Texts are cut to `textLimit` bytes.
JamRead ReadJamMessagesNewestFirst(std::string_view jhr, std::string_view jdx,
                                   std::string_view jdt, std::uint32_t after,
                                   std::size_t textLimit,
                                   const std::function<bool(const JamMessage&)>& each);

// JAM's CRC-32 of a name: A to Z lower-cased, initial FFFFFFFFh, no final inversion.
std::uint32_t JamCrc(std::string_view text);

struct JamLastRead {
    std::uint32_t userCrc = 0;
    std::uint32_t userId = 0;
    std::uint32_t lastRead = 0;
    std::uint32_t highRead = 0;
};

// The record of the reader whose name CRC is `userCrc` in a .jlr file's bytes, with its
// index; false when there is none.
bool FindJamLastRead(std::string_view jlr, std::uint32_t userCrc, JamLastRead& record,
                     std::size_t& index);

// The 16 bytes of a last-read record.
std::string JamLastReadBytes(const JamLastRead& record);
