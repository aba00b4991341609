/*
 * Pins down the formats in which InterBBS oneliners travel: FTN addresses, packets, the message
 * text itself and the JAM message base. Packets are built with BuildPacket, then checked byte by
 * byte or read back through ReadPacket, while JAM areas are assembled by hand here, so that the
 * reader is not tested against a writer of its own. Damaged variants are cut or patched from a
 * good byte string, and their tables state both the verdict and the messages that must still come
 * through. The tests work on strings in memory and share no state.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/ftn_address.h"
#include "common/ftn_packet.h"
#include "common/ibol_message.h"
#include "common/jam_base.h"

namespace {

using namespace std::string_literals;

TEST(FtnAddress, ReadsWhatNetworksWriteAndNothingElse) {
    struct Case {
        std::string_view text;
        bool valid;
        FtnAddress address;
    };
    // Zone and net must be at least 1, while node 0 is valid; a part goes up to 65535, so 65536 is
    // refused and not wrapped. A missing point reads as 0. Blanks around the address are allowed,
    // but signs, trailing letters and a third dotted part are not.
    const Case cases[] = {
        {"21:1/101", true, {21, 1, 101, 0}},
        {" 21:1/101.1 ", true, {21, 1, 101, 1}},
        {"2:250/0", true, {2, 250, 0, 0}},
        {"65535:65535/65535.65535", true, {65535, 65535, 65535, 65535}},
        {"21:1/65536", false, {}},
        {"0:1/101", false, {}},
        {"21:0/101", false, {}},
        {"21:1", false, {}},
        {"21:1/", false, {}},
        {"21:1/101.", false, {}},
        {"21:1/101.1.2", false, {}},
        {"21:1/-1", false, {}},
        {"21:1/+1", false, {}},
        {"21:1/101x", false, {}},
        {"fsxNet", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        // The nines are a marker: a refused text must leave the caller's address as it was, so a
        // half-read "21:1/" may not show up in it.
        FtnAddress read{9, 9, 9, 9};
        EXPECT_EQ(ParseFtnAddress(c.text, read), c.valid) << c.text;
        const FtnAddress expected = c.valid ? c.address : FtnAddress{9, 9, 9, 9};
        EXPECT_EQ(read, expected) << c.text;
        if (c.valid) {
            FtnAddress again;
            // What FtnAddressText writes must parse back to the same address, with or without a
            // point.
            ASSERT_TRUE(ParseFtnAddress(FtnAddressText(read), again)) << c.text;
            EXPECT_EQ(again, read);
        }
    }
}

// The sender is point 1 of node 21:1/101 and the receiver is that node itself, so origin and
// destination differ in the point alone. The month counts from 1 here, although the packet stores
// it from 0.
PacketHeader HeaderFromPoint() {
    PacketHeader header;
    header.origin = {21, 1, 101, 1};
    header.destination = {21, 1, 101, 0};
    header.created = {2027, 1, 1, 22, 44, 30};
    header.password = "SECRET";
    return header;
}

PacketMessage Message(std::string text) {
    PacketMessage m;
    m.origin = {0, 1, 101, 0};
    m.destination = {0, 1, 101, 0};
    // The packed message carries its date as text: this one becomes "01 Jan 27  22:44:30", with a
    // two-digit year and two blanks before the time.
    m.dateTime = PacketDateTime({2027, 1, 1, 22, 44, 30});
    m.toName = "IBBS1LINE";
    m.fromName = "NIGHTOWL";
    m.subject = "InterBBS Oneliner";
    m.text = std::move(text);
    return m;
}

std::vector<PacketMessage> ReadAll(std::string_view bytes, PacketHeader& header,
                                   PacketRead& result) {
    std::vector<PacketMessage> read;
    // The callback collects the messages as ReadPacket finds them, and the verdict comes back
    // separately, so a truncated packet can still hand over the whole messages in front of the
    // cut.
    result = ReadPacket(bytes, header, [&read](const PacketMessage& m) { read.push_back(m); });
    return read;
}

TEST(FtnPacket, HeaderLaysOutEveryFieldWhereTossersReadIt) {
    std::string bytes = BuildPacket(HeaderFromPoint(), {});
    // A packet without messages is the header and the two zero bytes that close it.
    ASSERT_EQ(bytes.size(), kPacketHeaderSize + 2);
    // Words are stored low byte first: 2027 is 0x07EB and lies there as EB 07. The casts to
    // unsigned char keep a byte such as EB from being sign-extended and spoiling the high half.
    auto word = [&bytes](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(bytes[at]) |
                                     static_cast<unsigned char>(bytes[at + 1]) << 8);
    };
    EXPECT_EQ(word(0), 101u);    // origin node
    EXPECT_EQ(word(2), 101u);    // destination node
    EXPECT_EQ(word(4), 2027u);
    EXPECT_EQ(word(6), 0u);      // January is month 0
    EXPECT_EQ(word(18), 2u);     // packet type
    EXPECT_EQ(word(20), 1u);     // origin net
    // The password field is eight bytes, filled up with zeros. The s suffix matters, since a plain
    // literal would end at the first zero and compare six characters.
    EXPECT_EQ(bytes.substr(26, 8), "SECRET\0\0"s);
    // The words at 40 and 44 hold the same value with its two bytes swapped, so a change to one
    // has to be made to the other.
    EXPECT_EQ(word(40), 0x0100u);
    EXPECT_EQ(word(44), 0x0001u);
    EXPECT_EQ(word(46), 21u);
    EXPECT_EQ(word(50), 1u);     // origin point
    EXPECT_EQ(word(52), 0u);
    // Two bytes left from offset 58 on show that the header takes exactly 58 bytes.
    EXPECT_EQ(bytes.substr(58), "\0\0"s);
}

TEST(FtnPacket, MessagesComeBackAsTheyWereWritten) {
    std::vector<PacketMessage> written = {Message("AREA:FSX_DAT\rOneliner: one\r"),
                                          Message("AREA:FSX_DAT\rOneliner: two\r")};
    written[1].fromName = std::string(50, 'A');  // longer than the field
    PacketHeader header;
    PacketRead result;
    std::vector<PacketMessage> read =
        ReadAll(BuildPacket(HeaderFromPoint(), written), header, result);
    EXPECT_EQ(result, PacketRead::whole);
    EXPECT_EQ(header.origin, (FtnAddress{21, 1, 101, 1}));
    EXPECT_EQ(header.password, "SECRET");
    EXPECT_EQ(header.created.month, 1);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].text, written[0].text);
    EXPECT_EQ(read[0].dateTime, "01 Jan 27  22:44:30");
    EXPECT_EQ(read[0].subject, "InterBBS Oneliner");
    // The name of 50 characters comes back as 35. It is cut when the packet is built or read, and
    // the fields behind it must not shift.
    EXPECT_EQ(read[1].fromName, std::string(35, 'A'));
}

TEST(FtnPacket, APointsNetInTheAuxiliaryFieldIsFound) {
    std::string bytes = BuildPacket(HeaderFromPoint(), {});
    // With 0xFFFF in the origin net at 20, the reader has to take the net from offset 38. The
    // origin must then come out as 21:1/101.1, as if the net stood in its usual place.
    bytes[20] = bytes[21] = '\xFF';
    bytes[38] = 1;
    PacketHeader header;
    PacketRead result;
    ReadAll(bytes, header, result);
    EXPECT_EQ(header.origin, (FtnAddress{21, 1, 101, 1}));
}

TEST(FtnPacket, CutAndForeignBytesDeliverOnlyWholeMessages) {
    std::string bytes = BuildPacket(HeaderFromPoint(), {Message("first\r"), Message("second\r")});
    // The offset of the second text lets a case cut inside it: secondText + 3 leaves "sec", which
    // has no end, so the first message alone is delivered.
    std::size_t secondText = bytes.find("second");
    struct Case {
        std::string name;
        std::string bytes;
        PacketRead result;
        std::size_t messages;
    };
    // A packet counts as notPacket when the header is too short or the type at offset 18 is not 2.
    // Once the header is accepted, later damage gives truncated, and that includes missing closing
    // zeros after two whole messages and an unknown type word where a message should start.
    const Case cases[] = {
        {"whole", bytes, PacketRead::whole, 2},
        {"without the closing zeros", bytes.substr(0, bytes.size() - 2), PacketRead::truncated, 2},
        {"cut in the second text", bytes.substr(0, secondText + 3), PacketRead::truncated, 1},
        {"cut in the first header", bytes.substr(0, kPacketHeaderSize + 10), PacketRead::truncated,
         0},
        {"only a header", bytes.substr(0, kPacketHeaderSize), PacketRead::truncated, 0},
        {"shorter than a header", bytes.substr(0, 40), PacketRead::notPacket, 0},
        {"type 3", bytes.substr(0, 18) + "\x03" + bytes.substr(19), PacketRead::notPacket, 0},
        {"an unknown message type",
         bytes.substr(0, kPacketHeaderSize) + "\x07" + bytes.substr(kPacketHeaderSize + 1),
         PacketRead::truncated, 0},
    };
    for (const Case& c : cases) {
        PacketHeader header;
        PacketRead result;
        EXPECT_EQ(ReadAll(c.bytes, header, result).size(), c.messages) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
    }
}

TEST(FtnPacket, ATextLongerThanTheLimitIsCutNotHeld) {
    // The text is 1000 bytes over the limit. The reader keeps the first kPacketTextLimit bytes but
    // must still skip to the text's real end, or "next" would not be found as the second message.
    std::string long_text(kPacketTextLimit + 1000, 'x');
    PacketHeader header;
    PacketRead result;
    std::vector<PacketMessage> read =
        ReadAll(BuildPacket(HeaderFromPoint(), {Message(long_text), Message("next\r")}), header,
                result);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].text.size(), kPacketTextLimit);
    EXPECT_EQ(read[1].text, "next\r");
}

TEST(IbolMessage, OnlyPostsToTheWallAreTaken) {
    // Recipient and subject must both match, without regard to case or a trailing blank. The
    // subject is compared as a whole, so a reply with "Re: " in front is not a post.
    EXPECT_TRUE(IsIbolMessage("IBBS1LINE", "InterBBS Oneliner"));
    EXPECT_TRUE(IsIbolMessage("ibbs1line ", "INTERBBS ONELINER"));
    EXPECT_FALSE(IsIbolMessage("ibbslastcall", "ibbslastcall-data"));
    EXPECT_FALSE(IsIbolMessage("All", "InterBBS Oneliner"));
    EXPECT_FALSE(IsIbolMessage("IBBS1LINE", "Re: InterBBS Oneliner"));
}

TEST(IbolMessage, BodiesAreReadAsOtherBoardsWriteThem) {
    struct Case {
        std::string name;
        std::string body;
        bool post;
        IbolPost expected;
    };
    // Field names match in any case, in any order and behind leading blanks, and lines may end in
    // CR, LF or both. Lines that are no field are skipped, and so are those that start with a
    // control byte, even when a field name follows it. Author, Source and at least one liner that
    // is not blank are required. An empty "Oneliner:" adds nothing, so the case with three such
    // lines yields "one" and "two".
    const Case cases[] = {
        {"CR lines", "\x01MSGID: 21:1/1 1\rAuthor: Zed\rSource: Hub|09 BBS\rOneliner: hi there\r"
                     "--- Mystic\r * Origin: Hub (21:1/1)\rSEEN-BY: 1/1\r\x01PATH: 1/1\r",
         true, {"Zed", "Hub|09 BBS", {"hi there"}}},
        {"CR LF lines", "Author: Zed\r\nSource: Hub\r\nOneliner: hi\r\n", true,
         {"Zed", "Hub", {"hi"}}},
        {"LF lines", "Author: Zed\nSource: Hub\nOneliner: hi\n", true, {"Zed", "Hub", {"hi"}}},
        {"a control line first", "\x04WWIV\rauthor: Zed\rSOURCE: Hub\roneliner: hi\r", true,
         {"Zed", "Hub", {"hi"}}},
        {"several liners and other lines",
         "Title\r\rFrom Zed to All on Monday\rOneliner: one\rAuthor: Zed\r  Oneliner:  two \r"
         "Source: Hub\rOneliner:\r",
         true, {"Zed", "Hub", {"one", "two"}}},
        {"without Source", "Author: Zed\rOneliner: hi\r", false, {}},
        {"without Author", "Source: Hub\rOneliner: hi\r", false, {}},
        {"without a liner", "Author: Zed\rSource: Hub\rOneliner:   \r", false, {}},
        {"a kludge that looks like a field", "\x01" "Author: Zed\rSource: Hub\rOneliner: hi\r",
         false, {}},
    };
    for (const Case& c : cases) {
        // The old values show that a successful read replaces the post: an appended liner would
        // leave "old" in front. After a refused body the post's content is not checked, so callers
        // should not rely on it.
        IbolPost post{"old", "old", {"old"}};
        EXPECT_EQ(ReadIbolBody(c.body, post), c.post) << c.name;
        if (!c.post) continue;
        EXPECT_EQ(post.author, c.expected.author) << c.name;
        EXPECT_EQ(post.source, c.expected.source) << c.name;
        EXPECT_EQ(post.oneliners, c.expected.oneliners) << c.name;
    }
}

TEST(IbolMessage, TheDoorsPostIsExactlyTheEchomailText) {
    IbolOutgoing post;
    post.area = "FSX_DAT";
    post.address = "21:1/101.1";
    // The serial is written as eight lower-case hex digits with leading zeros, so 0x1e240 becomes
    // 0001e240 in the MSGID line.
    post.serial = 0x1e240;
    post.program = "Murvane 1.0";
    post.utcOffset = "0100";
    post.author = "NIGHTOWL";
    // The Source line keeps its pipe codes, but the Origin line takes the same name without them:
    // "|09Tobrell |15Board" becomes "Tobrell Board".
    post.source = "|09Tobrell |15Board";
    post.oneliner = "|12hello |14world";
    EXPECT_EQ(IbolMessageText(post),
              "AREA:FSX_DAT\r"
              "\x01MSGID: 21:1/101.1 0001e240\r"
              "\x01PID: Murvane 1.0\r"
              "\x01TZUTC: 0100\r"
              "\x01" "CHRS: CP437 2\r"
              "Author: NIGHTOWL\r"
              "Source: |09Tobrell |15Board\r"
              "Oneliner: |12hello |14world\r"
              "--- Murvane 1.0\r"
              " * Origin: Tobrell Board (21:1/101.1)\r");
    // The id is read back without the control byte and the "MSGID: " label; a text that has no
    // such line gives an empty string.
    EXPECT_EQ(MessageMsgId(IbolMessageText(post)), "21:1/101.1 0001e240");
    EXPECT_EQ(MessageMsgId("Author: x\rSource: y\r"), "");
}

TEST(IbolMessage, AUtf8PostKeepsWhatCodePage437Shows) {
    EXPECT_EQ(MessageCharset("AREA:X\r\x01" "CHRS: UTF-8 4\rAuthor: a\r"), "UTF-8");
    EXPECT_EQ(MessageCharset("\x01" "CHRS: CP437 2\r"), "CP437");
    EXPECT_EQ(MessageCharset("Author: a\r"), "");
    // Two or three UTF-8 bytes shrink to one code page 437 byte: C3 A9 becomes 82 and E2 94 80
    // becomes C4.
    EXPECT_EQ(Utf8ToCp437Text("caf\xc3\xa9 \xc3\xb1 \xe2\x94\x80"), "caf\x82 \xa4 \xc4");
    // A character that code page 437 lacks is dropped without a substitute, which leaves the
    // blanks on both sides of the euro sign standing together. Malformed and cut sequences go the
    // same way, but the blank after a lone C3 is kept and not swallowed as its second byte. CR and
    // the 0x01 of a control line pass unchanged, so the lines can still be told apart afterwards.
    EXPECT_EQ(Utf8ToCp437Text("euro \xe2\x82\xac emoji \xf0\x9f\x98\x80!"), "euro  emoji !");
    EXPECT_EQ(Utf8ToCp437Text("bad \xc3 \xff\xfe cut \xe2\x94"), "bad   cut ");
    EXPECT_EQ(Utf8ToCp437Text("Author: a\rSource: b\r\x01PID: x\r"), "Author: a\rSource: b\r\x01PID: x\r");
}

TEST(IbolMessage, ColourCodesTravelAsPipeCodes) {
    // The character after the backtick picks the colour and is not its number: `0 becomes |10 and
    // `% becomes |15. An unknown code such as `z disappears with its letter, and so does a lone
    // backtick at the end. Text that already looks like a pipe code is left alone.
    EXPECT_EQ(ColourCodesToPipeCodes("`4red `0green `%white"), "|04red |10green |15white");
    EXPECT_EQ(ColourCodesToPipeCodes("`^blink `&bright"), "|12blink |15bright");
    EXPECT_EQ(ColourCodesToPipeCodes("a`zb`"), "ab");
    EXPECT_EQ(ColourCodesToPipeCodes("50|50 plain"), "50|50 plain");
}

TEST(IbolMessage, AForeignTextBecomesAWallField) {
    struct Case {
        std::string name;
        std::string text;
        std::size_t visible;
        std::size_t bytes;
        char lead;
        std::string field;
    };
    // The lead colour is added only when the text does not open with a usable code of its own; a
    // lead of 0 adds none. Colours 00, 17 and 23 are dropped, while 99 is no code and stays as
    // text. The width limit counts visible characters, the byte limit counts codes too: with 10
    // bytes "`@aa `0bb" takes 9 and the next word no longer fits. A cut falls back to the end of a
    // word unless a single word fills the whole width.
    const Case cases[] = {
        {"plain, with the lead code", "hello world", 48, 50, '3', "`3hello world"},
        {"pipe codes", "|12red |10green", 48, 50, '3', "`@red `0green"},
        {"background and black codes go", "|00|17x|23y", 48, 50, '3', "`3xy"},
        {"pipe-looking text stays", "50|99 and |1", 48, 50, 0, "50|99 and |1"},
        {"a backtick cannot make a code", "it`s `4", 48, 50, 0, "it's '4"},
        {"control bytes and ESC go", "a\x1b[2Jb\x07\x7f\xff c", 48, 50, 0, "a[2Jb c"},
        {"CP437 letters stay", "caf\x82 \xa4", 48, 50, 0, "caf\x82 \xa4"},
        {"blanks squeezed", "  a    b  ", 48, 50, 0, "a b"},
        {"blanks squeezed around a code", "aa |12 bb", 48, 50, 0, "aa `@bb"},
        {"cut at a word", "aaaa bbbb cccc", 12, 50, 0, "aaaa bbbb"},
        {"cut right after a word", "aaaa bbbb cccc", 9, 50, 0, "aaaa bbbb"},
        {"one long word is cut inside", std::string(60, 'w'), 48, 50, 0, std::string(48, 'w')},
        {"codes count towards the bytes", "|12aa |10bb |14cc", 48, 10, 0, "`@aa `0bb"},
        {"a code with nothing behind it goes", "aa |12", 48, 50, 0, "aa"},
        {"nothing visible", "|12 |00", 48, 50, '3', ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IbolFieldText(c.text, c.visible, c.bytes, c.lead), c.field) << c.name;
}

// A JAM area as a tosser leaves it, built byte by byte.
struct JamFiles {
    // jhr holds the base header and the message headers with their subfields, jdx one entry of 8
    // bytes per message, and jdt the texts one after another.
    std::string jhr, jdx, jdt;
};

void PutLong(std::string& out, std::uint32_t value) {
    // Low byte first, whatever the byte order of the machine: 1700000000 is 0x6553F100 and goes
    // out as 00 F1 53 65.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A subfield is an 8-byte head, made of the id, two zero bytes and the data's length, followed by
// the data without a terminator. "IBBS1LINE" therefore takes 17 bytes.
void PutSubfield(std::string& out, std::uint16_t id, std::string_view data) {
    out.push_back(static_cast<char>(id & 0xFF));
    out.push_back(static_cast<char>(id >> 8));
    out.append(2, '\0');
    PutLong(out, static_cast<std::uint32_t>(data.size()));
    out += data;
}

// Messages are numbered upwards from baseMsgNum in the order of the subjects. The message with
// deletedNumber keeps its header, text and index entry and just gets the deleted flag; the default
// 0 matches none as long as numbering starts at 1.
JamFiles JamArea(std::uint32_t baseMsgNum, const std::vector<std::string>& subjects,
                 std::uint32_t deletedNumber = 0) {
    JamFiles files;
    files.jhr = "JAM"s + '\0';
    PutLong(files.jhr, 1700000000);
    PutLong(files.jhr, static_cast<std::uint32_t>(subjects.size()));
    PutLong(files.jhr, static_cast<std::uint32_t>(subjects.size()));
    PutLong(files.jhr, 0);
    PutLong(files.jhr, baseMsgNum);
    // The fields so far fill 24 bytes; the padding puts the first message header at
    // kJamBaseHeaderSize.
    files.jhr.resize(kJamBaseHeaderSize, '\0');
    for (std::size_t i = 0; i < subjects.size(); ++i) {
        std::uint32_t number = baseMsgNum + static_cast<std::uint32_t>(i);
        std::string text = "Oneliner: " + subjects[i] + "\r";
        std::string subfields;
        // The ids decide where the reader puts the data: 2 is the sender, 3 the recipient, 4 the
        // message id and 6 the subject.
        PutSubfield(subfields, 2, "Sender " + std::to_string(number));
        PutSubfield(subfields, 3, "IBBS1LINE");
        PutSubfield(subfields, 4, "21:1/1 " + std::to_string(number));
        PutSubfield(subfields, 6, subjects[i]);
        // Taken before the header is appended, so that the index entry points at the header's
        // "JAM" signature.
        std::uint32_t offset = static_cast<std::uint32_t>(files.jhr.size());
        files.jhr += "JAM"s + '\0';
        files.jhr += "\x01\0\0\0"s;
        PutLong(files.jhr, static_cast<std::uint32_t>(subfields.size()));
        // The reader finds the fields by position, so the zero fillers cannot be left out. The
        // fixed part comes to 76 bytes, with the subfields right behind it.
        for (int field = 0; field < 6; ++field) PutLong(files.jhr, 0);
        PutLong(files.jhr, 1700000000 + number);  // written
        PutLong(files.jhr, 0);
        PutLong(files.jhr, 0);
        PutLong(files.jhr, number);
        PutLong(files.jhr, kJamTypeEcho | (number == deletedNumber ? kJamDeleted : 0));
        PutLong(files.jhr, 0);
        // The length of jdt is this text's offset only as long as the text has not been appended
        // yet, so this must stay ahead of the append below.
        PutLong(files.jhr, static_cast<std::uint32_t>(files.jdt.size()));
        PutLong(files.jhr, static_cast<std::uint32_t>(text.size()));
        PutLong(files.jhr, 0);
        PutLong(files.jhr, 0);
        files.jhr += subfields;
        files.jdt += text;
        // An index entry does not contain the message number: the entry at position i belongs to
        // baseMsgNum + i.
        PutLong(files.jdx, JamCrc("IBBS1LINE"));
        PutLong(files.jdx, offset);
    }
    return files;
}

std::vector<std::uint32_t> NumbersNewestFirst(const JamFiles& area, std::uint32_t after,
                                              JamRead& result, std::size_t keep = 100) {
    std::vector<std::uint32_t> numbers;
    result = ReadJamMessagesNewestFirst(area.jhr, area.jdx, area.jdt, after, 1024,
                                        [&](const JamMessage& m) {
                                            numbers.push_back(m.number);
                                            // Returning false stops the reader. The number is
                                            // stored first, so keep = 1 yields exactly one
                                            // message.
                                            return numbers.size() < keep;
                                        });
    return numbers;
}

TEST(JamBase, MessagesAreReadNewestFirstFromWhereTheReaderStopped) {
    // Four messages from 5 on make 8 the highest number. Number 6 is deleted and left out without
    // counting as damage. The start is exclusive: after 6 gives 8 and 7, after 8 gives nothing.
    JamFiles area = JamArea(5, {"a", "b", "c", "d"}, 6);
    JamBaseHeader header;
    ASSERT_EQ(ReadJamBaseHeader(area.jhr, header), JamRead::whole);
    EXPECT_EQ(header.baseMsgNum, 5u);
    EXPECT_EQ(JamHighestNumber(header, area.jdx), 8u);
    JamRead result;
    EXPECT_EQ(NumbersNewestFirst(area, 0, result), (std::vector<std::uint32_t>{8, 7, 5}));
    EXPECT_EQ(result, JamRead::whole);
    EXPECT_EQ(NumbersNewestFirst(area, 6, result), (std::vector<std::uint32_t>{8, 7}));
    EXPECT_EQ(NumbersNewestFirst(area, 8, result), (std::vector<std::uint32_t>{}));
    EXPECT_EQ(NumbersNewestFirst(area, 0, result, 1), (std::vector<std::uint32_t>{8}));

    std::vector<JamMessage> read;
    ReadJamMessagesNewestFirst(area.jhr, area.jdx, area.jdt, 7, 1024, [&](const JamMessage& m) {
        read.push_back(m);
        return true;
    });
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].fromName, "Sender 8");
    EXPECT_EQ(read[0].toName, "IBBS1LINE");
    EXPECT_EQ(read[0].msgId, "21:1/1 8");
    EXPECT_EQ(read[0].subject, "d");
    EXPECT_EQ(read[0].text, "Oneliner: d\r");
    EXPECT_EQ(read[0].dateWritten, 1700000008u);
}

TEST(JamBase, ADamagedBaseGivesWhatItCanAndSaysSo) {
    JamFiles whole = JamArea(1, {"a", "b", "c"});
    // The search starts 4 bytes into the first message header, past its own signature, so the next
    // match is the second header.
    std::size_t secondHeader = whole.jhr.find("JAM"s + '\0', kJamBaseHeaderSize + 4);
    std::string gone;
    PutLong(gone, 0xFFFFFFFF);
    PutLong(gone, 0xFFFFFFFF);
    struct Case {
        std::string name;
        JamFiles area;
        JamRead result;
        std::vector<std::uint32_t> numbers;
    };
    // The damage costs the messages it touches, not the whole area. A text takes 12 bytes, so 14
    // bytes of .jdt hold the first text and a piece of the second. An index entry takes 8, so 20
    // bytes of .jdx hold two entries and half of the third. An entry of all FF is a regular gap,
    // and the result stays whole. A base header that is cut leaves nothing to start from and gives
    // notJam.
    std::vector<Case> cases = {
        {"a .jhr cut in the second header",
         {whole.jhr.substr(0, secondHeader + 20), whole.jdx, whole.jdt}, JamRead::damaged, {1}},
        {"a .jhr cut in the base header", {whole.jhr.substr(0, 500), whole.jdx, whole.jdt},
         JamRead::notJam, {}},
        {"a .jdt cut short", {whole.jhr, whole.jdx, whole.jdt.substr(0, 14)}, JamRead::damaged,
         {1}},
        {"a .jdx cut inside an entry", {whole.jhr, whole.jdx.substr(0, 20), whole.jdt},
         JamRead::damaged, {2, 1}},
        {"an index entry marked gone", {whole.jhr, whole.jdx.substr(0, 8) + gone +
                                                       whole.jdx.substr(16), whole.jdt},
         JamRead::whole, {3, 1}},
        {"an offset past the end",
         {whole.jhr, whole.jdx.substr(0, 20) + "\xff\xff\xff\x7f", whole.jdt}, JamRead::damaged,
         {2, 1}},
    };
    for (const Case& c : cases) {
        JamRead result;
        EXPECT_EQ(NumbersNewestFirst(c.area, 0, result), c.numbers) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
    }
}

TEST(JamBase, LastReadRecordsAreFoundByTheReadersNameCrc) {
    // The CRC ignores case, so a reader is found however its name is written.
    EXPECT_EQ(JamCrc("murvane"), 0x91e8afd0u);
    EXPECT_EQ(JamCrc("MurVane"), 0x91e8afd0u);
    EXPECT_EQ(JamCrc("IBBS1LINE"), 0x8676a317u);
    JamLastRead other{1, 1, 10, 10};
    JamLastRead ours{JamCrc("murvane"), JamCrc("murvane"), 42, 42};
    // The two bytes at the end are too few for a record and must not be read as one. The index
    // counts records, not bytes, so ours, behind one other record, is 1.
    std::string jlr = JamLastReadBytes(other) + JamLastReadBytes(ours) + "\x01\x02";
    ASSERT_EQ(JamLastReadBytes(ours).size(), kJamLastReadSize);
    JamLastRead found;
    std::size_t index = 0;
    ASSERT_TRUE(FindJamLastRead(jlr, JamCrc("murvane"), found, index));
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(found.lastRead, 42u);
    EXPECT_FALSE(FindJamLastRead(jlr, 7, found, index));
}

}  // namespace
