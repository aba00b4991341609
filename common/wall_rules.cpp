/*
 * Answers two separate questions about a new liner: whether it holds a listed word, and when its
 * author last added one. For the first, ReadWordList fills the list that FilteredWord searches.
 * For the second, LastLinerTime scans the end of the log, using AfterCaller to find a line's kind
 * and StampSeconds to read its time. Nothing is kept between calls.
 */
#include "common/wall_rules.h"

#include "common/colour_codes.h"
#include "common/door_log.h"
#include "platform/dos/files.h"
#include "platform/dos/line_append.h"
#include "platform/runtime/letter_case.h"

namespace {

constexpr std::size_t kLogTailBytes = 1 << 20;

bool WordByte(char c) {
    // A plain char may be signed, so the cast is needed for the test against 0x80; bytes from
    // there up count as letters.
    const auto b = static_cast<std::uint8_t>(c);
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || b >= 0x80;
}

std::string Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    value = 0;
    if (at + count > text.size()) return false;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// Days from 1970-01-01 to the date (proleptic Gregorian).
std::int64_t DaysFromCivil(int year, int month, int day) {
    // Years are counted from March, so that a leap day falls at the end of its year. For
    // 1970-01-01 the year becomes 1969, era 4, yearOfEra 369, dayOfYear 306 and dayOfEra 135080; 4
    // * 146097 + 135080 - 719468 gives 0.
    year -= month <= 2 ? 1 : 0;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = year - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return static_cast<std::int64_t>(era) * 146097 + dayOfEra - 719468;
}

// What follows the caller's quoted field of a log line: the kind and its fields.
std::string_view AfterCaller(std::string_view line) {
    const std::size_t field = line.find(" caller=\"");
    if (field == std::string_view::npos) return {};
    // A backslash hides the character after it, so an escaped quote does not end the field. Text
    // inside the caller's name is thus never taken for the line's kind.
    for (std::size_t i = field + 9; i < line.size(); ++i) {
        if (line[i] == '\\') {
            ++i;
        } else if (line[i] == '"') {
            return line.substr(i + 1);
        }
    }
    return {};
}

}  // namespace

bool ReadWordList(std::string_view dosName, std::vector<std::string>& words) {
    words.clear();
    TextFile file;
    if (!TextOpen(file, dosName)) return false;
    std::string line;
    while (TextReadLine(file, line)) {
        const std::string word = Trimmed(line);
        if (!word.empty() && word[0] != ';') words.push_back(UpperText(word));
    }
    TextClose(file);
    return true;
}

std::string FilteredWord(const std::vector<std::string>& words, std::string_view liner) {
    const std::string text = UpperText(StripColourCodes(liner));
    for (const std::string& word : words) {
        // A rejected place does not end the search: in "CLASS ASS" the word "ASS" fails at 2,
        // behind an "L", and is found at 6.
        for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
            // An edge of the word that is itself no letter or digit needs no boundary, so "$$$" is
            // found in "A$$$B". front() and back() need a word that is not empty, which
            // ReadWordList ensures.
            const bool startsWord = at == 0 || !WordByte(text[at - 1]) || !WordByte(word.front());
            const std::size_t end = at + word.size();
            const bool endsWord = end == text.size() || !WordByte(text[end]) || !WordByte(word.back());
            if (startsWord && endsWord) return word;
        }
    }
    return {};
}

std::int64_t StampSeconds(std::string_view stamp) {
    int year, month, day, hour, minute, second, offsetHours, offsetMinutes;
    if (stamp.size() < 25 || !Digits(stamp, 0, 4, year) || stamp[4] != '-' || !Digits(stamp, 5, 2, month) ||
        stamp[7] != '-' || !Digits(stamp, 8, 2, day) || stamp[10] != 'T' || !Digits(stamp, 11, 2, hour) ||
        stamp[13] != ':' || !Digits(stamp, 14, 2, minute) || stamp[16] != ':' || !Digits(stamp, 17, 2, second) ||
        (stamp[19] != '+' && stamp[19] != '-') || !Digits(stamp, 20, 2, offsetHours) || stamp[22] != ':' ||
        !Digits(stamp, 23, 2, offsetMinutes) || month < 1 || month > 12 || day < 1 || day > 31)
        return 0;
    // The stamp is local time, so its offset is taken off: 09:15 at +01:00 counts as 08:15 UTC.
    const std::int64_t offset = (offsetHours * 60 + offsetMinutes) * 60 * (stamp[19] == '-' ? -1 : 1);
    return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
}

// The log is the one record that every node of the board writes and that tells who added
// what when: the store keeps no times.
std::int64_t LastLinerTime(std::string_view logFile, std::string_view author) {
    const std::string tail = ReadFileTail(logFile, kLogTailBytes);
    // Including " text=" makes the whole author field match, not just its beginning.
    const std::string wanted = " author=" + LogQuoted(author) + " text=";
    std::int64_t newest = 0;
    std::size_t start = 0;
    while (start < tail.size()) {
        std::size_t end = tail.find('\n', start);
        if (end == std::string::npos) end = tail.size();
        const std::string_view line(tail.data() + start, end - start);
        const std::string_view rest = AfterCaller(line);
        if (rest.starts_with(" liner slot=")) {
            // Only the first " author=" behind the caller is compared, so the same words later in
            // the liner's text do not count.
            const std::size_t author = rest.find(" author=");
            if (author != std::string_view::npos && rest.substr(author, wanted.size()) == wanted) {
                const std::int64_t when = StampSeconds(line);
                // The greatest time is kept, whatever the order of the lines; an unreadable stamp
                // gives 0 and never replaces it.
                if (when > newest) newest = when;
            }
        }
        start = end + 1;
    }
    return newest;
}
