/*
 * Recognises, reads and writes InterBBS one-liner posts and converts their text between character
 * sets and colour notations. For incoming mail, IsIbolMessage tests the addressing, ReadIbolBody
 * collects the three kinds of body line, and IbolFieldText turns a pipe-coded text into a
 * length-limited field with colour codes. For outgoing mail, ColourCodesToPipeCodes gives the
 * network notation and IbolMessageText assembles the complete message, with IbolMsgId supplying
 * the identifier that MessageMsgId can read back. The functions share no state; each works on the
 * text it is handed.
 */
#include "common/ibol_message.h"

#include <cstdio>

#include "common/colour_codes.h"
#include "console/cp437.h"

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameBlind(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The value behind `prefix` when the line starts with it (case-blind), else false.
bool Prefixed(std::string_view line, std::string_view prefix, std::string& value) {
    // The size test lets substr yield exactly as many characters as SameBlind needs. "author:  Ann
    // " with the prefix "Author:" gives "Ann".
    if (line.size() < prefix.size() || !SameBlind(line.substr(0, prefix.size()), prefix))
        return false;
    value = std::string(Trimmed(line.substr(prefix.size())));
    return true;
}

// The code character of a steady colour 1 to 15.
char CodeOfColour(int colour) {
    // The index is the colour number, so 9 gives '9', 10 gives '0' and 12 gives '@'. Slot 0 is a
    // filler, as black has no code.
    static constexpr char kCodes[16] = {0,   '1', '2', '3', '4', '5', '6', '7',
                                        '8', '9', '0', '!', '@', '#', '$', '%'};
    return colour >= 1 && colour <= 15 ? kCodes[colour] : 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool IsIbolMessage(std::string_view toName, std::string_view subject) {
    return SameBlind(Trimmed(toName), kIbolToName) && SameBlind(Trimmed(subject), kIbolSubject);
}

bool ReadIbolBody(std::string_view text, IbolPost& post) {
    // The post is gathered here and moved out only when complete, so a false result leaves the
    // caller's `post` alone.
    IbolPost read;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end;
        // Taking one CR and then one LF lets CR, LF and CR LF each end a single line.
        if (at < text.size() && text[at] == '\r') ++at;
        if (at < text.size() && text[at] == '\n') ++at;
        // Control lines are dropped before trimming and matching, so a kludge cannot pass for a
        // body line.
        if (line.empty() || line[0] == '\x01' || line[0] == '\x04') continue;
        std::string_view body = Trimmed(line);
        std::string value;
        if (Prefixed(body, "Author:", value)) {
            // The first Author line with a value wins; an empty one leaves room for a later line.
            // Source works the same way, while Oneliner lines add up in their order.
            if (read.author.empty()) read.author = value;
        } else if (Prefixed(body, "Source:", value)) {
            if (read.source.empty()) read.source = value;
        } else if (Prefixed(body, "Oneliner:", value)) {
            if (!value.empty()) read.oneliners.push_back(value);
        }
    }
    if (read.author.empty() || read.source.empty() || read.oneliners.empty()) return false;
    post = std::move(read);
    return true;
}

std::string IbolMsgId(const std::string& address, std::uint32_t serial) {
    // Eight hex digits and the closing NUL: serial 123456 becomes "0001e240".
    char number[9];
    std::snprintf(number, sizeof number, "%08x", static_cast<unsigned>(serial));
    return address + " " + number;
}

// The value of the first kludge line that starts with `kludge`, or "".
std::string KludgeValue(std::string_view text, std::string_view kludge) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        // The match is exact in case and must begin the line; the callers include the 01h byte in
        // `kludge`, so ordinary text that mentions MSGID: does not count.
        if (line.substr(0, kludge.size()) == kludge)
            return std::string(Trimmed(line.substr(kludge.size())));
        // After CR LF this lands on the LF and yields one empty line, which matches no kludge the
        // callers pass.
        at = end + 1;
    }
    return "";
}

std::string MessageMsgId(std::string_view text) { return KludgeValue(text, "\x01MSGID:"); }

std::string MessageCharset(std::string_view text) {
    // The literal is split because C is a hex digit: "\x01CHRS:" would take it into the escape.
    const std::string value = KludgeValue(text, "\x01" "CHRS:");
    return value.substr(0, value.find(' '));
}

std::string Utf8ToCp437Text(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 ? 3
                             : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
        if (length == 0 || i + length > text.size()) {
            ++i;  // no UTF-8: the byte goes
            continue;
        }
        // The mask keeps the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four. C3 A9 gives 3, then 3 << 6 | 0x29, which is U+00E9.
        char32_t u = length == 1 ? lead : lead & (0x7F >> length);
        bool valid = true;
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) valid = false;
            u = (u << 6) | (next & 0x3F);
        }
        if (!valid) {
            // Only the lead byte is given up, so the bytes after it are tried afresh: in C3 41 the
            // letter A survives.
            ++i;
            continue;
        }
        i += length;
        std::uint8_t c = 0;
        if (u < 0x80) out.push_back(static_cast<char>(u));  // line ends and kludges too
        else if (UnicodeToCp437(u, c)) out.push_back(static_cast<char>(c));
    }
    return out;
}

std::string ColourCodesToPipeCodes(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != kColourCodeMark) {
            out.push_back(text[i]);
            continue;
        }
        if (i + 1 == text.size()) break;
        int colour = DoorCodeColour(text[++i]);
        // Zero means the character names no colour, so no pipe code is written.
        if (colour == 0) continue;
        char pipe[4];
        // Two digits are always written, since a reader takes exactly two after the bar; colour 9
        // becomes |09.
        std::snprintf(pipe, sizeof pipe, "|%02d", colour & 15);
        out += pipe;
    }
    return out;
}

std::string IbolFieldText(std::string_view text, std::size_t visible, std::size_t bytes,
                          char leadCode) {
    // Pieces: a colour code (two bytes, nothing visible) or one visible character.
    std::string out;
    std::size_t shown = 0;
    std::size_t lastBreak = std::string::npos;  // the size of `out` before the last blank
    bool cut = false;
    bool afterBlank = false;
    auto room = [&](std::size_t more, std::size_t moreShown) {
        return out.size() + more <= bytes && shown + moreShown <= visible;
    };
    // The lead code goes before the first visible character unless a code of the text's
    // own comes first.
    bool coloured = DoorCodeColour(leadCode) == 0;
    // An owed lead code costs two bytes, and these must fit together with the character it
    // precedes.
    auto opening = [&]() -> std::size_t { return coloured ? 0 : 2; };
    for (std::size_t i = 0; i < text.size() && !cut; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '|' && i + 2 < text.size() && IsDigit(text[i + 1]) && IsDigit(text[i + 2])) {
            int number = (text[i + 1] - '0') * 10 + (text[i + 2] - '0');
            // Above 31 it is no pipe code: the bar of |45 falls through and is shown as a
            // character, and the digits follow it.
            if (number <= 31) {
                i += 2;
                char code = CodeOfColour(number);
                // Black and the backgrounds vanish without setting `coloured`, so the lead code is
                // still owed after them.
                if (code == 0) continue;
                if (!room(2, 0)) {
                    cut = true;
                    break;
                }
                out += kColourCodeMark;
                out += code;
                coloured = true;
                continue;
            }
        }
        if (c < 32 || c == 127 || c == 255) continue;
        if (c == ' ') {
            // Leading blanks and repeats are skipped; `afterBlank` outlives a colour code, so
            // blanks on both sides of one still count as a run.
            if (shown == 0 || afterBlank) continue;
            if (!room(1, 1)) {
                lastBreak = out.size();  // the word before the blank is whole
                cut = true;
                break;
            }
            // Marks the end of the last whole word. "hello world" cut at 8 visible characters
            // stops after "hello wo" and goes back to 5, leaving "hello".
            lastBreak = out.size();
            out.push_back(' ');
            ++shown;
            afterBlank = true;
            continue;
        }
        if (!room(1 + opening(), 1)) {
            cut = true;
            break;
        }
        if (!coloured) {
            out += kColourCodeMark;
            out += leadCode;
            coloured = true;
        }
        out.push_back(c == static_cast<unsigned char>(kColourCodeMark) ? '\'' : text[i]);
        ++shown;
        afterBlank = false;
    }
    // A word that did not fit whole goes, unless it is the only word.
    if (cut && lastBreak != std::string::npos) out.resize(lastBreak);
    // Codes with nothing visible behind them change nothing. Every backtick left in the
    // text opens a code, since the visible ones became apostrophes.
    while (true) {
        // Blanks and codes can alternate at the end, so both are stripped in turn until a visible
        // character is last.
        if (!out.empty() && out.back() == ' ') {
            out.pop_back();
        } else if (out.size() >= 2 && out[out.size() - 2] == kColourCodeMark) {
            out.resize(out.size() - 2);
        } else {
            break;
        }
    }
    return out;
}

std::string IbolMessageText(const IbolOutgoing& post) {
    std::string origin = post.source;
    // The origin line is read by people and programs that know no pipe codes.
    std::string plainName;
    // Unlike IbolFieldText, this drops a bar and two digits whatever their number: "|12My
    // |15Board" becomes "My Board".
    for (std::size_t i = 0; i < origin.size(); ++i) {
        if (origin[i] == '|' && i + 2 < origin.size() && IsDigit(origin[i + 1]) &&
            IsDigit(origin[i + 2])) {
            i += 2;
            continue;
        }
        plainName.push_back(origin[i]);
    }
    std::string text;
    auto line = [&text](std::string_view content) {
        text += content;
        text += '\r';
    };
    line("AREA:" + post.area);
    line("\x01MSGID: " + IbolMsgId(post.address, post.serial));
    line("\x01PID: " + post.program);
    line("\x01TZUTC: " + post.utcOffset);
    // Split like the literal in MessageCharset. The line declares code page 437, so the fields of
    // `post` must already be in it.
    line("\x01" "CHRS: CP437 2");
    line("Author: " + post.author);
    line("Source: " + post.source);
    line("Oneliner: " + post.oneliner);
    line("--- " + post.program);
    line(" * Origin: " + std::string(Trimmed(plainName)) + " (" + post.address + ")");
    return text;
}
