/*
 * Exchanges wall entries with other boards: posts from a JAM base or a packet directory are merged
 * into the liner store, and a liner added here goes out as a one-message packet. Both readers hand
 * their messages to a Collector, which drops own and known posts and holds the newest for
 * IbbsImport. The store is changed first, then the keys are saved, and only then is the last-read
 * record moved on or the packets removed; a failed store change returns before those steps.
 * Packets that cannot be published wait in a queue and go out before newer ones.
 */
#include "door/app/ibbs.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <unordered_set>
#include <vector>

#include "common/colour_codes.h"
#include "common/ftn_packet.h"
#include "common/ibol_message.h"
#include "common/jam_base.h"
#include "common/liner_sources.h"
#include "common/record_files.h"
#include "console/console.h"
#include "platform/dos/spool_files.h"
#include "platform/runtime/calendar.h"
#include "platform/runtime/halt.h"
#include "platform/runtime/standard_streams.h"

namespace {

constexpr std::string_view kProgram = "Murvane 1.0";
// The CRC of this name finds the door's own record in the JAM last-read file. With another name
// the record would not be found, and reading would start again after message 0.
constexpr std::string_view kReaderName = "Murvane";
constexpr std::size_t kSeenKept = 5000;
constexpr std::size_t kPacketLimit = 16 * 1024 * 1024;
constexpr std::size_t kJamFileLimit = 256 * 1024 * 1024;
constexpr std::size_t kLinerVisible = 48;
constexpr std::size_t kAuthorVisible = 13;

// An empty directory gives the bare name, and a closing slash or backslash is not doubled.
std::string Joined(std::string_view dir, std::string_view name) {
    std::string path(dir);
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    return path + std::string(name);
}

// Empty lines are dropped and a last line without a newline still counts: "a\n\nb" gives "a" and
// "b". A carriage return stays on its line, so FindPackets takes it off itself.
std::vector<std::string> Lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        if (end > at) lines.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// A file that cannot be read counts as an empty one. Hence a missing IBBS.SEEN means no known
// keys, and a missing last-read file means nothing read yet.
std::string ReadOptional(std::string_view name) {
    std::string bytes, why;
    bool cut = false;
    if (!ReadWholeFile(name, kJamFileLimit, bytes, cut, why)) return "";
    return bytes;
}

std::string TwoDigits(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n % 100);
    return text;
}

// Only a negative offset gets a sign: -330 minutes gives "-0530", and 60 gives "0100". The sign is
// taken off first, so that the division and the remainder both work on a positive number.
std::string UtcOffsetText(int minutes) {
    const int magnitude = minutes < 0 ? -minutes : minutes;
    return std::string(minutes < 0 ? "-" : "") + TwoDigits(magnitude / 60) + TwoDigits(magnitude % 60);
}

// JAM counts the local time as seconds since 1970, as if it were UTC.
std::string JamDateText(std::uint32_t seconds) {
    std::int64_t days = seconds / 86400;
    const int secondOfDay = static_cast<int>(seconds % 86400);
    // Civil date from days since 1970 (the proleptic Gregorian calendar).
    days += 719468;
    // The day count now starts at 1 March of the year 0, so a leap day falls at the end of its
    // year. An era is 400 years, or 146097 days. For 2000-02-29 the count is 11016 + 719468 =
    // 730484, which gives era 4 and day 146096, the last day of that era.
    const std::int64_t era = days / 146097;
    const int dayOfEra = static_cast<int>(days - era * 146097);
    // The leap days are taken out before the division by 365. For day 146096 that is (146096 - 100
    // + 4 - 1) / 365 = 399; without the last term the result would be 400, a year beyond the era.
    const int yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months are counted from March as 0. Day of year 365 gives mp = 1827 / 153 = 11, then day 365
    // - 337 + 1 = 29 and month 2.
    const int mp = (5 * dayOfYear + 2) / 153;
    const int day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const int month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a year that began in March, so they belong to the next calendar
    // year: 399 + 1600 + 1 = 2000.
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return std::to_string(year) + "-" + TwoDigits(month) + "-" + TwoDigits(day) + " " +
           TwoDigits(secondOfDay / 3600) + ":" + TwoDigits(secondOfDay / 60 % 60);
}

// "01 Jan 27  22:44:30" as "2027-01-01 22:44"; "" when it is no such date.
std::string PacketDateText(std::string_view text) {
    static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    // The fields stand at fixed places, and the last one read ends at index 15, so this test must
    // come before any indexing.
    if (text.size() < 17) return "";
    const std::size_t month = kMonths.find(text.substr(3, 3));
    // A match that begins inside a month's name is refused: "anF" is found at 1, which is no
    // multiple of 3. The letter case must match too.
    if (month == std::string_view::npos || month % 3 != 0) return "";
    auto digits = [&text](std::size_t at) {
        return text[at] >= '0' && text[at] <= '9' && text[at + 1] >= '0' && text[at + 1] <= '9';
    };
    if (!digits(0) || !digits(7) || !digits(11) || !digits(14)) return "";
    const int year = (text[7] - '0') * 10 + (text[8] - '0');
    // Two-digit years turn at 80: "79" becomes 2079 and "80" becomes 1980.
    return std::to_string(year < 80 ? 2000 + year : 1900 + year) + "-" +
           TwoDigits(static_cast<int>(month / 3) + 1) + "-" + std::string(text.substr(0, 2)) + " " +
           std::string(text.substr(11, 5));
}

std::string CalendarText() {
    const CalendarTime t = CalendarNow();
    return std::to_string(t.year) + "-" + TwoDigits(t.month) + "-" + TwoDigits(t.day) + " " +
           TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" + TwoDigits(t.second);
}

// A post read at the read place, not yet on the wall.
struct Candidate {
    std::string key;  // the MSGID, or what stands for it
    IbolPost post;
    // Empty when a packet's date could not be read; the post is taken all the same.
    std::string date;
};

// The set answers lookups, while order keeps the sequence of the file, oldest key first, which
// SaveSeen needs to drop the oldest. What order held before is replaced.
std::unordered_set<std::string> LoadSeen(std::vector<std::string>& order) {
    order = Lines(ReadOptional(kIbbsSeenFile));
    return {order.begin(), order.end()};
}

// A post without a MSGID is known by a CRC over its sender and text, so the same post met again
// gets the same key. Offer makes the key before it converts UTF-8, so the key rests on the text as
// it arrived.
std::string MessageKey(const std::string& msgId, std::string_view from, std::string_view text) {
    if (!msgId.empty()) return msgId;
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(JamCrc(std::string(from) + '\n' + std::string(text))));
    return std::string("nomsgid ") + crc;
}

// Only the first name is folded to capitals, so the second must be given in capitals.
bool SameCharset(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if ((a[i] >= 'a' && a[i] <= 'z' ? a[i] - 32 : a[i]) != b[i]) return false;
    return true;
}

bool IsOwn(const IbbsSettings& settings, std::string_view key) {
    // The space ends the address. Without it, an own address ending in .1 would also claim the
    // posts of a point ending in .12.
    const std::string own = FtnAddressText(settings.address) + " ";
    return key.substr(0, own.size()) == own;
}

// Sorts the messages of the read place into candidates, the newest 15 kept.
class Collector {
public:
    // countOnly: every waiting post is counted and none is kept.
    Collector(const IbbsSettings& settings, IbbsImportResult& result, bool countOnly = false)
        : settings_(settings), result_(result), countOnly_(countOnly) {
        std::vector<std::string> order;
        // This is the list as it stood when the collector was made. IbbsImport reads it again
        // inside the store change, because another node may have added keys by then.
        seen_ = LoadSeen(order);
    }

    // False once 15 are kept, for a reader that goes from the newest back.
    bool Offer(std::string_view to, std::string_view subject, std::string_view from,
               const std::string& msgId, const std::string& charset, std::string_view text,
               std::string date, bool newestFirst) {
        // Other mail in the same place is passed over without a count or a key.
        if (!IsIbolMessage(to, subject)) return true;
        IbolPost post;
        std::string key = MessageKey(msgId, from, text);
        // The wall is code page 437: a post in UTF-8 keeps what the code page can show.
        std::string converted;
        if (SameCharset(charset, "UTF-8") || SameCharset(charset, "UTF8")) {
            converted = Utf8ToCp437Text(text);
            text = converted;
        }
        // The body is parsed last, and only for posts that are neither own nor known. The keys of
        // all three kinds are noted, so an unreadable post is not tried again once they are saved.
        if (IsOwn(settings_, key) || seen_.contains(key) || !ReadIbolBody(text, post)) {
            ++result_.skipped;
            skippedKeys_.push_back(key);
            return true;
        }
        ++result_.waiting;
        // A second copy of the post within the same read is then skipped as known.
        seen_.insert(key);
        // True keeps the reader going, so the count can exceed the number of slots on the wall.
        if (countOnly_) return true;
        Candidate c{key, std::move(post), std::move(date)};
        // Posts that arrive newest first are put in front, so the deque stays oldest first either
        // way. The post that fills the last slot is still kept, and false then tells the reader to
        // stop.
        if (newestFirst) {
            kept_.push_front(std::move(c));
            return kept_.size() < kWallSlots;
        }
        kept_.push_back(std::move(c));
        // In arrival order the oldest post gives way to the newer one. Its key counts as skipped,
        // so that it does not come back at the next import.
        if (kept_.size() > kWallSlots) {
            skippedKeys_.push_back(kept_.front().key);
            kept_.pop_front();
        }
        return true;
    }

    std::deque<Candidate>& Kept() { return kept_; }
    std::vector<std::string>& SkippedKeys() { return skippedKeys_; }

private:
    // Both references must outlive the collector; the counts go straight into the caller's result.
    const IbbsSettings& settings_;
    IbbsImportResult& result_;
    bool countOnly_;
    std::unordered_set<std::string> seen_;
    std::deque<Candidate> kept_;  // oldest first
    std::vector<std::string> skippedKeys_;
};

struct JamPlace {
    std::string jhr, jdx, jdt, jlr;
};

JamPlace JamFiles(const IbbsSettings& settings) {
    return {settings.readPath + ".jhr", settings.readPath + ".jdx", settings.readPath + ".jdt",
            settings.readPath + ".jlr"};
}

std::uint32_t JamLastReadOf(const JamPlace& place) {
    JamLastRead record;
    std::size_t index = 0;
    if (FindJamLastRead(ReadOptional(place.jlr), JamCrc(kReaderName), record, index))
        return record.lastRead;
    return 0;
}

// Reads the JAM base under its lock; highest is the newest message number seen.
bool CollectJam(const IbbsSettings& settings, int patienceMs, Collector& collector,
                std::uint32_t& highest, std::string& problem) {
    const JamPlace place = JamFiles(settings);
    const std::uint32_t after = JamLastReadOf(place);
    std::string jhr, jdx, jdt, why;
    bool cut = false;
    // Nothing new is the common case at a door's start: the index alone tells.
    JamBaseHeader header;
    // This first look takes no lock and needs only the base header and the index. The message
    // headers and texts are read further down, and only when there is something new.
    if (!ReadWholeFile(place.jhr, kJamBaseHeaderSize, jhr, cut, why) ||
        !ReadWholeFile(place.jdx, kJamFileLimit, jdx, cut, why)) {
        problem = "the JAM base cannot be read: " + why;
        return false;
    }
    if (ReadJamBaseHeader(jhr, header) != JamRead::whole) {
        problem = "the JAM base " + place.jhr + " is damaged: no base header";
        return false;
    }
    // The maximum keeps the last-read number from going back when the base now holds lower numbers
    // than the record.
    highest = std::max(after, JamHighestNumber(header, jdx));
    if (highest <= after) return true;

    FirstByteLock lock;
    if (!LockFirstByte(place.jhr, patienceMs, lock, why)) {
        problem = "the JAM base is busy: " + why;
        return false;
    }
    // All three files are read under one lock so that index, headers and texts belong together.
    // The lock is released before the parsing, which works on the copies in memory.
    const bool read = ReadWholeFile(place.jhr, kJamFileLimit, jhr, cut, why) &&
                      ReadWholeFile(place.jdx, kJamFileLimit, jdx, cut, why) &&
                      ReadWholeFile(place.jdt, kJamFileLimit, jdt, cut, why);
    UnlockFirstByte(lock);
    if (!read) {
        problem = "the JAM base cannot be read: " + why;
        return false;
    }
    JamRead result = ReadJamMessagesNewestFirst(
        jhr, jdx, jdt, after, kPacketTextLimit, [&](const JamMessage& m) {
            // The MSGID may stand in the message's own field or only in its text; the field comes
            // first.
            std::string msgId = m.msgId.empty() ? MessageMsgId(m.text) : m.msgId;
            return collector.Offer(m.toName, m.subject, m.fromName, msgId, m.charset, m.text,
                                   JamDateText(m.dateWritten), true);
        });
    if (result != JamRead::whole)
        problem = "the JAM base " + settings.readPath + " is damaged: what could be read was taken";
    // Messages may have come in between the first look and the lock. The number is therefore
    // worked out again from the copies that were really parsed.
    ReadJamBaseHeader(jhr, header);
    highest = std::max(after, JamHighestNumber(header, jdx));
    return true;
}

bool SaveJamLastRead(const IbbsSettings& settings, std::uint32_t highest, int patienceMs,
                     std::string& problem) {
    const JamPlace place = JamFiles(settings);
    std::string why;
    FirstByteLock lock;
    if (!LockFirstByte(place.jhr, patienceMs, lock, why)) {
        problem = "the JAM base's last-read record was not saved: " + why;
        return false;
    }
    const std::string jlr = ReadOptional(place.jlr);
    JamLastRead record;
    // This is the slot after the last whole record: with two records in the file it is 2, and a
    // reader who has no record yet is appended there.
    std::size_t index = jlr.size() / kJamLastReadSize;
    if (!FindJamLastRead(jlr, JamCrc(kReaderName), record, index))
        record = {JamCrc(kReaderName), JamCrc(kReaderName), 0, 0};
    record.lastRead = record.highRead = highest;
    const bool saved = WriteFileAt(place.jlr, index * kJamLastReadSize, JamLastReadBytes(record), why);
    UnlockFirstByte(lock);
    if (!saved) problem = "the JAM base's last-read record was not saved: " + why;
    return saved;
}

// Only the name is folded to small letters, so the suffix must be given in small letters:
// "MAIL.PKT" ends with ".pkt".
bool EndsWithBlind(std::string_view name, std::string_view suffix) {
    if (name.size() < suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        const char c = name[name.size() - suffix.size() + i];
        if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != suffix[i]) return false;
    }
    return true;
}

// A flow file of a Binkley-style outbound (*.flo, *.clo, *.dlo, *.hlo, *.ilo) lists the
// files that wait for the node, one a line.
bool IsFlowFile(std::string_view name) {
    for (std::string_view flow : {".flo", ".clo", ".dlo", ".hlo", ".ilo"})
        if (EndsWithBlind(name, flow)) return true;
    return false;
}

// What the read place holds for the door: its packets and the flow files naming them.
struct PacketPlace {
    std::vector<std::string> packets;      // in the order to read them
    std::vector<std::string> doneFiles;    // removed once the packets were merged
};

// Packets in the directory get its path put before them, while the paths in a flow file are used
// as they are written there. Nothing is removed here; the caller does that from doneFiles after
// the merge.
PacketPlace FindPackets(const std::string& dir, std::string& problem) {
    PacketPlace place;
    std::vector<std::string> names;
    std::string why;
    if (!ListFiles(dir, "", names, why)) {
        problem = "the packet directory cannot be read: " + why;
        return place;
    }
    for (const std::string& name : names) {
        const std::string path = Joined(dir, name);
        if (EndsWithBlind(name, ".pkt") || EndsWithBlind(name, ".out")) {
            place.packets.push_back(path);
            place.doneFiles.push_back(path);
        } else if (IsFlowFile(name)) {
            for (std::string line : Lines(ReadOptional(path))) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line.empty() || line[0] == '~' || line[0] == '!') continue;
                // The marks ^ and # ask for the file to be removed once taken. A packet listed
                // without a mark is read but left where it is.
                const bool remove = line[0] == '^' || line[0] == '#';
                if (remove) line.erase(0, 1);
                if (!EndsWithBlind(line, ".pkt")) continue;  // files and archives are not ours
                place.packets.push_back(line);
                if (remove) place.doneFiles.push_back(line);
            }
            place.doneFiles.push_back(path);
        }
    }
    return place;
}

// setAside: a damaged packet is renamed to *.bad, so that it is not read again.
void CollectPackets(const PacketPlace& place, Collector& collector, bool setAside,
                    std::string& problem) {
    // A packet that fails does not stop the ones after it, and problem holds the last failure.
    std::string why;
    for (const std::string& path : place.packets) {
        std::string bytes;
        bool cut = false;
        if (!ReadWholeFile(path, kPacketLimit, bytes, cut, why)) {
            problem = "a packet cannot be read: " + why;
            continue;
        }
        PacketHeader header;
        // Offer's answer is ignored because packets are read in arrival order: the newest posts
        // come last, so every packet has to be read to the end.
        PacketRead read = ReadPacket(bytes, header, [&](const PacketMessage& m) {
            collector.Offer(m.toName, m.subject, m.fromName, MessageMsgId(m.text),
                            MessageCharset(m.text), m.text, PacketDateText(m.dateTime), false);
        });
        if (read == PacketRead::whole) continue;
        problem = "the packet " + path + " is damaged: " +
                  (read == PacketRead::notPacket ? "it is no packet" : "it ends early, what came before was taken");
        // IbbsCountWaiting passes false, so that counting renames nothing.
        if (setAside) RenameFile(path, path + ".bad", why);
    }
}

// A mailer's busy flag on the door's outbound, so that the tosser adds nothing to it while
// the door takes it: the tosser writes its mail for the door later.
std::string BusyFlag(const IbbsSettings& settings) {
    // The point number is written as eight hexadecimal digits: point 17 gives 00000011.bsy.
    char name[16];
    std::snprintf(name, sizeof name, "%08x.bsy", static_cast<unsigned>(settings.address.point));
    return Joined(settings.readPath, name);
}

void SaveSeen(const std::vector<std::string>& added, std::string& problem) {
    std::vector<std::string> order;
    // The file is read afresh, so keys that another node saved since the collector was made are
    // kept.
    std::unordered_set<std::string> seen = LoadSeen(order);
    for (const std::string& key : added)
        if (seen.insert(key).second) order.push_back(key);
    // New keys stand at the end, so the oldest are the ones that go: of 5003 keys the first 3 are
    // dropped.
    if (order.size() > kSeenKept) order.erase(order.begin(), order.end() - kSeenKept);
    std::string text;
    for (const std::string& key : order) text += key + "\n";
    std::string why;
    if (!ReplaceFileWhole(kIbbsSeenFile, text, why)) problem = "IBBS.SEEN was not saved: " + why;
}

std::string JoinedLiners(const IbolPost& post) {
    std::string text;
    for (const std::string& line : post.oneliners) text += (text.empty() ? "" : " ") + line;
    return text;
}

// A pipe-coded name as plain text, for the board's name beside an entry.
std::string PlainBoardName(std::string_view name) {
    return StripColourCodes(IbolFieldText(name, 70, 255, 0));
}

}  // namespace

// An empty text means no problem, so callers pass their result on untested. The error file is
// replaced each time and holds only the latest problem; a failure to write it is not reported.
void ReportIbbsProblem(std::string_view problem, IbbsReportTo to) {
    if (problem.empty()) return;
    const std::string text = "Interbbs: " + std::string(problem);
    if (to == IbbsReportTo::Session) {
        ConsoleWriteText(text);
        ConsoleLineEnd();
        NoteOnStderr(text);
    } else {
        WriteStandardError("murvane: " + text);
    }
    std::string why;
    ReplaceFileWhole(kIbbsErrorFile, CalendarText() + " " + std::string(problem) + "\n", why);
}

void IbbsSendQueued(const IbbsSettings& settings, std::string& problem) {
    std::vector<std::string> names;
    std::string why;
    if (!ListFiles(kIbbsQueueDir, ".pkt", names, why)) return;  // nothing queued
    for (const std::string& name : names) {
        const std::string queued = Joined(kIbbsQueueDir, name);
        std::string bytes;
        bool cut = false;
        // A post that cannot be read stays in the queue, and the ones behind it are still tried.
        if (!ReadWholeFile(queued, kPacketLimit, bytes, cut, why)) {
            problem = "a queued post cannot be read: " + why;
            continue;
        }
        if (!PublishFile(settings.postDir, name, bytes, why)) {
            problem = "queued posts wait in IBBSOUT: " + why;
            return;  // oldest first: the rest waits behind it
        }
        // The queued copy goes only after the post is published. A stop between the two steps can
        // send a post twice but does not lose it.
        RemoveFile(queued, why);
    }
}

// Takes the liner and author in their stored form, so the other boards get what the wall holds.
// The liner is already on the wall by then, and a failure here is reported without undoing that.
void IbbsPostLiner(const IbbsSettings& settings, std::string_view storedLiner,
                   std::string_view storedAuthor) {
    if (settings.mode == IbbsMode::Off) return;
    const CalendarTime now = CalendarNow();
    IbolOutgoing post;
    post.area = settings.area;
    post.address = FtnAddressText(settings.address);
    // The same serial also names the packet file further down.
    post.serial = UniqueSerial();
    post.program = kProgram;
    post.utcOffset = UtcOffsetText(now.utcOffsetMinutes);
    post.author = StripColourCodes(storedAuthor);
    post.source = settings.bbsName.empty() ? std::string("A Murvane board") : settings.bbsName;
    post.oneliner = ColourCodesToPipeCodes(storedLiner);

    PacketHeader header;
    header.origin = settings.address;
    header.destination = settings.address;
    // A door at 1:2/3.4 thus writes to 1:2/3.0; for an address without a point both ends are the
    // same.
    header.destination.point = 0;  // the board a point belongs to
    header.created = {now.year, now.month, now.day, now.hour, now.minute, now.second};
    header.password = settings.password;
    PacketMessage message;
    message.origin = header.origin;
    message.destination = header.destination;
    message.dateTime = PacketDateTime(header.created);
    message.toName = kIbolToName;
    message.fromName = post.author;
    message.subject = kIbolSubject;
    message.text = IbolMessageText(post);
    const std::string bytes = BuildPacket(header, {message});
    char name[16];
    std::snprintf(name, sizeof name, "%08x.pkt", static_cast<unsigned>(post.serial));

    std::string problem, why;
    // Older posts are tried first. The directory is then listed again, and whatever is still there
    // makes the new post wait too.
    IbbsSendQueued(settings, problem);
    std::vector<std::string> waiting;
    ListFiles(kIbbsQueueDir, ".pkt", waiting, why);
    // Behind posts that still wait, so that the echo gets them in order.
    if (waiting.empty() && PublishFile(settings.postDir, name, bytes, why)) {
        ReportIbbsProblem(problem, IbbsReportTo::Session);
        return;
    }
    if (problem.empty()) problem = "the post waits in IBBSOUT: " + why;
    // The queue is the last resort: if this fails as well, the liner stays on this wall and is not
    // sent.
    if (!EnsureDirectory(kIbbsQueueDir, why) || !PublishFile(kIbbsQueueDir, name, bytes, why))
        problem = "the liner was stored but could not be posted: " + why;
    ReportIbbsProblem(problem, IbbsReportTo::Session);
}

IbbsImportResult IbbsImport(const IbbsSettings& settings, const WallSettings& wall,
                            int patienceMs) {
    IbbsImportResult result;
    // Reading is done only in the mode Both, while IbbsPostLiner works in every mode except Off.
    if (settings.mode != IbbsMode::Both) return result;
    Collector collector(settings, result);
    std::uint32_t highest = 0;
    PacketPlace packets;
    if (settings.readKind == IbbsReadKind::Jam) {
        if (!CollectJam(settings, patienceMs, collector, highest, result.problem)) return result;
    } else {
        std::string why;
        // The flag is made before the directory is listed. When that fails the function returns
        // before flagRemoval exists, so a flag set by someone else is left alone.
        if (!CreateFlagFile(BusyFlag(settings), why)) {
            result.problem = "the packet place is busy (" + why + "): read next time";
            return result;
        }
        packets = FindPackets(settings.readPath, result.problem);
        CollectPackets(packets, collector, true, result.problem);
    }
    // The busy flag goes however the import ends from here on.
    struct FlagRemoval {
        // Empty for a JAM base, which has no flag to remove.
        std::string path;
        ~FlagRemoval() {
            std::string why;
            if (!path.empty()) RemoveFile(path, why);
        }
    } flagRemoval{settings.readKind == IbbsReadKind::Pkt ? BusyFlag(settings) : ""};

    std::deque<Candidate>& kept = collector.Kept();
    std::vector<std::string> done = collector.SkippedKeys();
    std::vector<LinerSource> added;
    const char linerCode = ColourPrefix(wall.linerColour)[1];
    const char authorCode = ColourPrefix(wall.authorColour)[1];
    StoreChange stored = StoreChange::Made;
    std::string unwritten;
    if (!kept.empty()) {
        stored = ChangeLinerStore([&](LinerStore& store) {
            // The list then matches this run of the change alone, and a repeated call could not
            // list a liner twice.
            added.clear();
            std::vector<std::string> order;
            const std::unordered_set<std::string> seen = LoadSeen(order);
            for (const Candidate& c : kept) {
                if (seen.contains(c.key)) continue;  // another node merged it meanwhile
                const std::string liner = IbolFieldText(JoinedLiners(c.post), kLinerVisible,
                                                        sizeof store.liners[0].chars, linerCode);
                const std::string author = IbolFieldText(c.post.author, kAuthorVisible,
                                                         sizeof store.authors[0].chars, authorCode);
                // A post with nothing visible left in its liner or author gets no slot. Its key is
                // still saved below, so it is not tried again.
                if (StripColourCodes(liner).empty() || StripColourCodes(author).empty()) continue;
                const LinerSource source{liner, author, PlainBoardName(c.post.source), c.date};
                if (StandsOnWall(store, source)) continue;  // merged before a crash kept it from IBBS.SEEN
                // The push makes room in the last slot, where the newest entry stands, and the
                // finished texts are then set there directly. As kept runs from oldest to newest,
                // the newest post ends up last.
                PushLiner(store, wall, "", "");
                store.liners[kWallSlots - 1] = liner;
                store.authors[kWallSlots - 1] = author;
                added.push_back(source);
            }
        }, &unwritten);
    }
    if (stored == StoreChange::NotWritten) {
        result.problem = "LINERS.DAT could not be written (" + unwritten + "): nothing was merged, it is tried again next time";
        return result;
    }
    if (stored == StoreChange::Busy) {
        result.problem = "the wall stayed locked: nothing was merged, it is tried again next time";
        return result;
    }
    if (stored == StoreChange::NoRegularFile) {
        result.problem = "LINERS.DAT is no regular file: nothing was merged, it is tried again next time";
        return result;
    }
    result.merged = static_cast<int>(added.size());
    // Every kept post counts as done, including those the change passed over.
    for (const Candidate& c : kept) done.push_back(c.key);
    // The keys are saved after the wall. In the other order, a stop between the two would mark
    // posts as known that never reached the wall.
    SaveSeen(done, result.problem);
    if (!added.empty()) {
        // The store inside the change is out of reach here, so the wall is loaded again to save
        // the sources against it.
        LinerStore store;
        LoadLinerStore(store);
        std::vector<LinerSource> sources = LoadLinerSources();
        sources.insert(sources.end(), added.begin(), added.end());
        std::string why;
        if (!SaveLinerSources(store, sources, why)) result.problem = "LINERS.SRC was not saved: " + why;
    }
    if (settings.readKind == IbbsReadKind::Jam) {
        // The highest number also covers posts older than the kept ones, which the reader never
        // reached; they are not fetched later.
        SaveJamLastRead(settings, highest, patienceMs, result.problem);
    } else {
        std::string why;
        for (const std::string& path : packets.doneFiles)
            if (!RemoveFile(path, why) && result.problem.empty()) result.problem = why;
    }
    return result;
}

// Counts through the same Collector as the import but saves no keys, moves no last-read record and
// removes no packets, so the next import finds the same posts. After a failure it returns what was
// counted so far, with problem set.
int IbbsCountWaiting(const IbbsSettings& settings, std::string& problem) {
    IbbsImportResult result;
    Collector collector(settings, result, true);
    std::uint32_t highest = 0;
    if (settings.readKind == IbbsReadKind::Jam)
        CollectJam(settings, kLockPatienceMs, collector, highest, problem);
    else if (settings.readKind == IbbsReadKind::Pkt)
        CollectPackets(FindPackets(settings.readPath, problem), collector, false, problem);
    return result.waiting;
}
