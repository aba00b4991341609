/*
 * Writes and reads whole FTN packets held in memory. BuildPacket appends each value in wire order,
 * so the sequence of calls is itself the layout, and ReadPacket fetches the same header values
 * back by fixed offset. After the header, ReadPacket walks a single position through the messages:
 * a fixed part first, then four NUL-terminated texts that TakeText steps over. A change to a field
 * in one direction needs the matching change in the other.
 */
#include "common/ftn_packet.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::uint16_t kPacketType = 2;
constexpr std::uint16_t kMessageType = 2;
constexpr std::uint16_t kCapabilityTypeTwoPlus = 0x0001;
constexpr std::uint8_t kNoProductCode = 0xFE;
constexpr std::size_t kDateTimeField = 20;
constexpr std::size_t kNameField = 36;
constexpr std::size_t kSubjectField = 72;

constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void PutWord(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

// The caller must have checked that at + 1 lies inside `bytes`. Going through uint8_t keeps a byte
// of 0x80 or more from being sign-extended into the high half.
std::uint16_t Word(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                      static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

// A NUL-terminated field of at most `field` bytes with its NUL.
void PutText(std::string& out, std::string_view text, std::size_t field) {
    std::string kept;
    // The cut comes before the NULs are dropped, so each NUL among the first field - 1 bytes
    // shortens the result by one. The name field of 36 holds at most 35 characters and the closing
    // NUL.
    for (char c : text.substr(0, field - 1))
        if (c != '\0') kept.push_back(c);
    out += kept;
    out.push_back('\0');
}

// Reads a NUL-terminated text at `at`; false when no NUL comes before the end. Only the
// first `keep` bytes are kept.
bool TakeText(std::string_view bytes, std::size_t& at, std::size_t keep, std::string& text) {
    std::size_t end = bytes.find('\0', at);
    if (end == std::string_view::npos) return false;
    text.assign(bytes.substr(at, std::min(end - at, keep)));
    // The position moves past the NUL even when the text was cut to `keep`, so the next field is
    // still found.
    at = end + 1;
    return true;
}

}  // namespace

std::string PacketDateTime(const PacketTime& time) {
    char text[32];
    // A month outside 1 to 12 would index beyond kMonthNames.
    int month = std::clamp(time.month, 1, 12);
    // The remainders keep each number to two digits, which the fixed-width date relies on: the
    // year 2027 is written as 27.
    std::snprintf(text, sizeof text, "%02d %s %02d  %02d:%02d:%02d", time.day % 100,
                  kMonthNames[month - 1], time.year % 100, time.hour % 100, time.minute % 100,
                  time.second % 100);
    return text;
}

std::string BuildPacket(const PacketHeader& header, const std::vector<PacketMessage>& messages) {
    std::string out;
    const PacketTime& t = header.created;
    PutWord(out, header.origin.node);
    PutWord(out, header.destination.node);
    PutWord(out, static_cast<std::uint16_t>(t.year));
    // The header counts months from 0, so January goes out as 0 and December as 11; ReadPacket
    // adds the 1 back.
    PutWord(out, static_cast<std::uint16_t>(std::clamp(t.month, 1, 12) - 1));
    PutWord(out, static_cast<std::uint16_t>(t.day));
    PutWord(out, static_cast<std::uint16_t>(t.hour));
    PutWord(out, static_cast<std::uint16_t>(t.minute));
    PutWord(out, static_cast<std::uint16_t>(t.second));
    PutWord(out, 0);  // baud
    PutWord(out, kPacketType);
    PutWord(out, header.origin.net);
    PutWord(out, header.destination.net);
    out.push_back(static_cast<char>(kNoProductCode));
    out.push_back(1);  // revision major
    std::string password = header.password.substr(0, kPacketPasswordSize);
    // Padding to exactly eight bytes keeps the zones that follow at offsets 34 and 36.
    password.resize(kPacketPasswordSize, '\0');
    out += password;
    PutWord(out, header.origin.zone);
    PutWord(out, header.destination.zone);
    PutWord(out, 0);  // auxiliary net: the origin net stands at its own place
    // This puts 0x0100 at offset 40, the byte-swapped form of the 0x0001 written at offset 44.
    // ReadPacket compares the two before it believes the zones and points behind them.
    PutWord(out, static_cast<std::uint16_t>(kCapabilityTypeTwoPlus << 8));
    out.push_back(0);  // product code high byte
    out.push_back(0);  // revision minor
    PutWord(out, kCapabilityTypeTwoPlus);
    PutWord(out, header.origin.zone);
    PutWord(out, header.destination.zone);
    PutWord(out, header.origin.point);
    PutWord(out, header.destination.point);
    out.append(4, '\0');  // product data

    for (const PacketMessage& m : messages) {
        PutWord(out, kMessageType);
        PutWord(out, m.origin.node);
        PutWord(out, m.destination.node);
        PutWord(out, m.origin.net);
        PutWord(out, m.destination.net);
        PutWord(out, m.attribute);
        PutWord(out, 0);  // cost
        // One byte less than the field is copied, so the resize leaves at least one NUL at the
        // end.
        std::string date = m.dateTime.substr(0, kDateTimeField - 1);
        date.resize(kDateTimeField, '\0');
        out += date;
        PutText(out, m.toName, kNameField);
        PutText(out, m.fromName, kNameField);
        PutText(out, m.subject, kSubjectField);
        std::string text;
        for (char c : m.text)
            if (c != '\0') text.push_back(c);
        out += text;
        out.push_back('\0');
    }
    PutWord(out, 0);
    return out;
}

PacketRead ReadPacket(std::string_view bytes, PacketHeader& header,
                      const std::function<void(const PacketMessage&)>& each) {
    // The size test must come first: it covers the type word at 18 and the other fixed offsets
    // used below, the highest being 52.
    if (bytes.size() < kPacketHeaderSize || Word(bytes, 18) != kPacketType)
        return PacketRead::notPacket;
    header = PacketHeader{};
    header.origin.node = Word(bytes, 0);
    header.destination.node = Word(bytes, 2);
    // The stored month is not checked here, so `created` may hold one above 12; PacketDateTime
    // clamps it.
    header.created = {Word(bytes, 4), Word(bytes, 6) + 1, Word(bytes, 8),
                      Word(bytes, 10), Word(bytes, 12), Word(bytes, 14)};
    header.origin.net = Word(bytes, 20);
    header.destination.net = Word(bytes, 22);
    std::string_view password = bytes.substr(26, kPacketPasswordSize);
    // A password that fills all eight bytes has no NUL; find then gives npos and min falls back to
    // the field's size.
    header.password.assign(password.substr(0, std::min(password.find('\0'), password.size())));
    header.origin.zone = Word(bytes, 34);
    header.destination.zone = Word(bytes, 36);
    // A type 2+ header proves itself by the byte-swapped copy of its capability word; only
    // then do its zone and point fields mean anything.
    std::uint16_t capability = Word(bytes, 44);
    std::uint16_t copy = Word(bytes, 40);
    if ((capability & kCapabilityTypeTwoPlus) != 0 &&
        copy == static_cast<std::uint16_t>((capability << 8) | (capability >> 8))) {
        // A zero zone here does not replace the one already read from offset 34.
        if (Word(bytes, 46) != 0) header.origin.zone = Word(bytes, 46);
        if (Word(bytes, 48) != 0) header.destination.zone = Word(bytes, 48);
        header.origin.point = Word(bytes, 50);
        header.destination.point = Word(bytes, 52);
        // FSC-0048: a point writes -1 as its net and the net in the auxiliary field.
        if (header.origin.net == 0xFFFF && header.origin.point != 0)
            header.origin.net = Word(bytes, 38);
    }

    std::size_t at = kPacketHeaderSize;
    // Seven words (type, two nodes, two nets, attribute, cost) make 14 bytes; with the date a
    // message's fixed part is 34 bytes.
    constexpr std::size_t kFixedPart = 14 + kDateTimeField;
    while (true) {
        // Running out of bytes where a message type or the closing zero word should stand means
        // the packet was cut.
        if (at + 2 > bytes.size()) return PacketRead::truncated;
        std::uint16_t type = Word(bytes, at);
        if (type == 0) return PacketRead::whole;
        if (type != kMessageType || at + kFixedPart > bytes.size()) return PacketRead::truncated;
        PacketMessage m;
        m.origin.node = Word(bytes, at + 2);
        m.destination.node = Word(bytes, at + 4);
        m.origin.net = Word(bytes, at + 6);
        m.destination.net = Word(bytes, at + 8);
        m.attribute = Word(bytes, at + 10);
        std::string_view date = bytes.substr(at + 14, kDateTimeField);
        m.dateTime.assign(date.substr(0, std::min(date.find('\0'), date.size())));
        at += kFixedPart;
        // The order of these calls is the order of the texts in the packet, since each one starts
        // where the previous one stopped.
        if (!TakeText(bytes, at, kNameField - 1, m.toName) ||
            !TakeText(bytes, at, kNameField - 1, m.fromName) ||
            !TakeText(bytes, at, kSubjectField - 1, m.subject) ||
            !TakeText(bytes, at, kPacketTextLimit, m.text))
            return PacketRead::truncated;
        // Only a message whose four texts all ended in a NUL gets here, so a cut message is not
        // delivered in part.
        each(m);
    }
}
