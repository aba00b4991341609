/*
 * Reads JAM message bases from the bytes of their files and packs last-read records.
 * ReadJamMessagesNewestFirst drives the reading: it checks the base header, walks the index
 * backwards, and has ReadMessage follow each entry's offset into the header file and from there
 * into the text file. Offsets and lengths come from the files, so they are compared with the sizes
 * before anything is read through them. A bad message is passed over and noted in the result, and
 * the walk goes on.
 */
#include "common/jam_base.h"

#include <algorithm>

#include <zlib.h>

namespace {

// The length is given because the signature includes its NUL, at which a plain C string would end.
constexpr std::string_view kSignature("JAM\0", 4);

// Subfield ids of a message header.
enum SubfieldId : std::uint16_t {
    kSenderName = 2,
    kReceiverName = 3,
    kMsgId = 4,
    kSubject = 6,
    kOtherKludge = 2000,
};

std::uint32_t Long(std::string_view bytes, std::size_t at) {
    // Each byte is widened to 32 bits unsigned before its shift; as an int, a top byte of 0x80 or
    // more would reach the sign bit.
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24;
}

std::uint16_t Word(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                      static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

void PutLong(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Reads the message header at `offset`; false when it lies outside the file or has no
// signature.
bool ReadMessage(std::string_view jhr, std::string_view jdt, std::uint32_t offset,
                 std::size_t textLimit, JamMessage& message) {
    // The order matters: `offset` is known to be within the file before it is subtracted, so the
    // unsigned difference cannot wrap. Offsets inside the base header are refused as well.
    if (offset < kJamBaseHeaderSize || offset > jhr.size() ||
        jhr.size() - offset < kJamMessageHeaderSize || jhr.substr(offset, 4) != kSignature)
        return false;
    std::uint32_t subfieldLen = Long(jhr, offset + 8);
    message.dateWritten = Long(jhr, offset + 36);
    message.number = Long(jhr, offset + 48);
    message.attribute = Long(jhr, offset + 52);
    std::uint32_t textOffset = Long(jhr, offset + 60);
    std::uint32_t textLen = Long(jhr, offset + 64);
    std::size_t at = offset + kJamMessageHeaderSize;
    // Written as a subtraction so that a huge length cannot overflow a sum and pass.
    if (jhr.size() - at < subfieldLen) return false;
    std::size_t end = at + subfieldLen;
    // A subfield starts with eight bytes: the id, two bytes that are not read, and the data's
    // length. Fewer than eight left over are ignored.
    while (end - at >= 8) {
        std::uint16_t id = Word(jhr, at);
        std::uint32_t length = Long(jhr, at + 4);
        at += 8;
        if (end - at < length) return false;
        std::string_view data = jhr.substr(at, length);
        at += length;
        switch (id) {
            // If an id occurs twice, the later subfield replaces the earlier one.
            case kSenderName: message.fromName = data; break;
            case kReceiverName: message.toName = data; break;
            case kMsgId: message.msgId = data; break;
            case kSubject: message.subject = data; break;
            case kOtherKludge:
                if (data.starts_with("CHRS:")) {
                    std::string_view value = data.substr(5);
                    while (value.starts_with(' ')) value.remove_prefix(1);
                    // "CHRS: UTF-8 4" leaves "UTF-8"; without a blank, find gives npos and the
                    // whole value is kept.
                    message.charset = value.substr(0, value.find(' '));
                }
                break;
            default: break;
        }
    }
    if (textOffset > jdt.size() || jdt.size() - textOffset < textLen) return false;
    // The full stored length was checked above, so a text that runs past its file counts as damage
    // even when the limit would have cut it short.
    message.text = jdt.substr(textOffset, std::min<std::size_t>(textLen, textLimit));
    return true;
}

}  // namespace

JamRead ReadJamBaseHeader(std::string_view jhr, JamBaseHeader& header) {
    if (jhr.size() < kJamBaseHeaderSize || jhr.substr(0, 4) != kSignature) return JamRead::notJam;
    header.dateCreated = Long(jhr, 4);
    header.modCounter = Long(jhr, 8);
    header.activeMsgs = Long(jhr, 12);
    header.baseMsgNum = Long(jhr, 20);
    return JamRead::whole;
}

std::uint32_t JamHighestNumber(const JamBaseHeader& header, std::string_view jdx) {
    // With base number 1 and 24 index bytes this is 1 + 3 - 1 = 3. Spare bytes that make no full
    // entry are not counted.
    return header.baseMsgNum + static_cast<std::uint32_t>(jdx.size() / kJamIndexEntrySize) - 1;
}

JamRead ReadJamMessagesNewestFirst(std::string_view jhr, std::string_view jdx,
                                   std::string_view jdt, std::uint32_t after,
                                   std::size_t textLimit,
                                   const std::function<bool(const JamMessage&)>& each) {
    JamBaseHeader header;
    if (ReadJamBaseHeader(jhr, header) == JamRead::notJam) return JamRead::notJam;
    // An index with a partial entry at its end is reported as damaged, yet its whole entries are
    // still read.
    JamRead result = jdx.size() % kJamIndexEntrySize == 0 ? JamRead::whole : JamRead::damaged;
    std::size_t entries = jdx.size() / kJamIndexEntrySize;
    // The test comes before the decrement, so i runs from entries - 1 down to 0 and an empty index
    // skips the loop.
    for (std::size_t i = entries; i-- > 0;) {
        // The sum is 64 bits wide so that a large base number from the file cannot wrap and
        // compare as low.
        std::uint64_t number = std::uint64_t{header.baseMsgNum} + i;
        // Numbers only fall from here on, so the first one at or below `after` ends the walk.
        if (number <= after) break;
        std::uint32_t toCrc = Long(jdx, i * kJamIndexEntrySize);
        std::uint32_t offset = Long(jdx, i * kJamIndexEntrySize + 4);
        if (toCrc == 0xFFFFFFFF && offset == 0xFFFFFFFF) continue;
        JamMessage message;
        if (!ReadMessage(jhr, jdt, offset, textLimit, message)) {
            result = JamRead::damaged;
            continue;
        }
        if ((message.attribute & kJamDeleted) != 0) continue;
        // The index position decides the number, not the one stored in the header, so it agrees
        // with the comparison against `after`.
        message.number = static_cast<std::uint32_t>(number);
        if (!each(message)) break;
    }
    return result;
}

std::uint32_t JamCrc(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // zlib's CRC-32 inverts at both ends; JAM's leaves the end as it is.
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(lower.data()),
                      static_cast<uInt>(lower.size()));
    // Flipping all bits undoes zlib's final inversion: for "123456789" CBF43926 becomes 340BC6D9.
    return static_cast<std::uint32_t>(crc) ^ 0xFFFFFFFFu;
}

bool FindJamLastRead(std::string_view jlr, std::uint32_t userCrc, JamLastRead& record,
                     std::size_t& index) {
    // Only full 16-byte records are looked at, and the first match wins.
    for (std::size_t i = 0; (i + 1) * kJamLastReadSize <= jlr.size(); ++i) {
        std::size_t at = i * kJamLastReadSize;
        if (Long(jlr, at) != userCrc) continue;
        record = {Long(jlr, at), Long(jlr, at + 4), Long(jlr, at + 8), Long(jlr, at + 12)};
        // Multiplied by kJamLastReadSize, the index gives the record's place in the file, where
        // the bytes from JamLastReadBytes fit.
        index = i;
        return true;
    }
    return false;
}

std::string JamLastReadBytes(const JamLastRead& record) {
    // The order must stay that of the reads in FindJamLastRead, at 0, 4, 8 and 12.
    std::string out;
    PutLong(out, record.userCrc);
    PutLong(out, record.userId);
    PutLong(out, record.lastRead);
    PutLong(out, record.highRead);
    return out;
}
