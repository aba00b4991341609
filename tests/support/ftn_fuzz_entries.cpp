// The fuzz entries of the network readers: packets and JAM bases that other boards'
// programs wrote, and the IBOL posts inside them as the door turns them into wall fields.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/colour_codes.h"
#include "common/ftn_packet.h"
#include "common/ibol_message.h"
#include "common/jam_base.h"
#include "support/door_fuzz_entries.h"

namespace {

// The byte limits are two above the visible ones, room for one colour code: a backtick and the
// character after it.
constexpr std::size_t kLinerVisible = 48;
constexpr std::size_t kLinerBytes = 50;
constexpr std::size_t kAuthorVisible = 13;
constexpr std::size_t kAuthorBytes = 15;

// What a wall field must be, whatever came in: within its bytes and its visible width,
// no control byte, DEL or FFh, every backtick the start of a colour code.
std::string FieldProblem(const std::string& field, std::size_t visible, std::size_t bytes) {
    // Bytes count the colour codes and visible width does not, so each needs its own limit. With
    // the liner limits, 48 letters behind one code make 50 bytes and pass; 49 plain letters fit
    // the bytes but are too wide.
    if (field.size() > bytes) return "a field longer than its " + std::to_string(bytes) + " bytes";
    if (StripColourCodes(field).size() > visible) return "a field wider than " + std::to_string(visible);
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Unsigned, because a plain char may be signed: B0h would then be negative and be reported
        // as a control byte.
        const unsigned char c = static_cast<unsigned char>(field[i]);
        if (c < 32 || c == 127 || c == 255) return "a control byte in a field";
        if (c == static_cast<unsigned char>(kColourCodeMark)) {
            // A mark on the last byte has no character to name a colour, and the size test keeps
            // field[i + 1] in range. The extra step then passes over the code's second character.
            if (i + 1 == field.size() || DoorCodeColour(field[i + 1]) == 0) return "a backtick that is no code";
            ++i;
        }
    }
    return "";
}

// Returns an empty string both for a text that is no IBOL post and for one whose fields are in
// order.
std::string PostProblem(std::string_view text) {
    IbolPost post;
    const std::string converted = Utf8ToCp437Text(text);
    // Several UTF-8 bytes should become one CP437 byte: C3h A9h, an accented e, shrinks from two
    // to one.
    if (converted.size() > text.size()) return "the UTF-8 conversion grew the text";
    // These two results are dropped: the calls only run the parsers over arbitrary text.
    MessageMsgId(text);
    MessageCharset(text);
    if (!ReadIbolBody(text, post)) return "";
    std::string liner;
    // Every line gets a space behind it, the last one too, so "AB" and "CD" reach IbolFieldText as
    // "AB CD ".
    for (const std::string& line : post.oneliners) liner += line + " ";
    if (std::string p = FieldProblem(IbolFieldText(liner, kLinerVisible, kLinerBytes, '3'),
                                     kLinerVisible, kLinerBytes);
        !p.empty())
        return "liner: " + p;
    if (std::string p = FieldProblem(IbolFieldText(post.author, kAuthorVisible, kAuthorBytes, '4'),
                                     kAuthorVisible, kAuthorBytes);
        !p.empty())
        return "author: " + p;
    return "";
}

}  // namespace

std::string RunFtnPacketFuzzInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    PacketHeader header;
    std::vector<PacketMessage> read;
    std::string problem;
    const PacketRead result = ReadPacket(bytes, header, [&](const PacketMessage& m) {
        if (m.text.size() > kPacketTextLimit) problem = "a text past the limit was kept";
        if (m.toName.size() > 35 || m.fromName.size() > 35 || m.subject.size() > 71)
            problem = "a name longer than its field";
        // PostProblem runs only while nothing is wrong, so its empty result cannot wipe out an
        // earlier finding.
        if (problem.empty()) problem = PostProblem(m.text);
        read.push_back(m);
    });
    if (!problem.empty()) return problem;
    if (result == PacketRead::notPacket && !read.empty()) return "messages from what is no packet";
    // What was read, written again, reads back the same.
    std::vector<PacketMessage> again;
    PacketHeader headerAgain;
    // Writing and reading back happen for every input, even one that was no packet; only the
    // verdict is left out for that case.
    if (ReadPacket(BuildPacket(header, read), headerAgain,
                   [&again](const PacketMessage& m) { again.push_back(m); }) != PacketRead::whole &&
        result != PacketRead::notPacket)
        return "a packet written from what was read is not whole";
    if (result == PacketRead::notPacket) return "";
    if (again.size() != read.size()) return "a packet written from what was read lost messages";
    // The equal counts checked above keep again[i] in range.
    for (std::size_t i = 0; i < read.size(); ++i) {
        if (again[i].text != read[i].text || again[i].toName != read[i].toName ||
            again[i].fromName != read[i].fromName || again[i].subject != read[i].subject)
            return "a message written again reads back otherwise";
    }
    if (headerAgain.origin != header.origin && header.origin.net != 0xFFFF)
        return "the origin written again reads back otherwise";
    return "";
}

std::string RunJamBaseFuzzInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return "";
    // Two low-byte-first lengths lead the input and cut the rest into header, index and text.
    // Bytes 16, 0, 8, 0 give jhr the first 16 bytes, jdx the next 8 and jdt what remains.
    const std::size_t jhrSize = data[0] | data[1] << 8;
    const std::size_t jdxSize = data[2] | data[3] << 8;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 4, size - 4);
    const std::string_view jhr = rest.substr(0, jhrSize);
    // substr throws when its start lies past the end, so the start is clamped; a length that is
    // too long is simply cut.
    const std::string_view jdx = rest.substr(std::min(rest.size(), jhrSize), jdxSize);
    const std::string_view jdt = rest.substr(std::min(rest.size(), jhrSize + jdxSize));
    constexpr std::size_t kTextLimit = 4096;
    std::string problem;
    // The highest value, so the first message has a predecessor to be below. Equal numbers fail as
    // well.
    std::uint64_t previous = ~std::uint64_t{0};
    std::size_t delivered = 0;
    ReadJamMessagesNewestFirst(jhr, jdx, jdt, 0, kTextLimit, [&](const JamMessage& m) {
        if (m.text.size() > kTextLimit) problem = "a text past the limit";
        if (m.number >= previous) problem = "messages not newest first";
        previous = m.number;
        ++delivered;
        if (problem.empty()) problem = PostProblem(m.text);
        return problem.empty();
    });
    if (!problem.empty()) return problem;
    if (delivered > jdx.size() / kJamIndexEntrySize) return "more messages than index entries";
    JamLastRead record;
    std::size_t index = 0;
    // Run for its own sake, with the text part read as last-read records; finding none is no
    // problem.
    FindJamLastRead(jdt, JamCrc("murvane"), record, index);
    return "";
}
