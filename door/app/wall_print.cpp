/*
 * Prints the stored wall to standard output as terminal text, JSON or HTML. TakeWallOption notes
 * the request and the format in wallPrintState; later PrintWall checks and loads the store and
 * passes it to FormatWall, which finds the writer in kWallFormats. The terminal and HTML writers
 * share WallLines, which cuts each filled slot into coloured runs, while the JSON writer walks the
 * slots itself because it keeps the empty ones. Text stays CP437 until a writer converts it. The
 * same table feeds the option's form, its error and the help, so a new format needs one row.
 */
#include "door/app/wall_print.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "common/colour_codes.h"
#include "common/liner_sources.h"
#include "common/record_files.h"
#include "console/ansi.h"
#include "console/cp437.h"
#include "platform/runtime/halt.h"
#include "platform/runtime/standard_streams.h"

WallPrintState wallPrintState;

void WallPrintReset() { wallPrintState = WallPrintState{}; }

namespace {

constexpr std::string_view kOption = "--print-wall";
// Light grey, #AAAAAA in the palette below. AnsiSequence writes it as a bare reset and the HTML
// writers give it to the whole pre element, so the three must agree.
constexpr std::uint8_t kStartColour = 7;
// Shorter liners are padded to this width, so that the dashes before the authors line up.
constexpr std::size_t kLinerColumns = 50;

// The PC text palette as VGA shows it, colours 0 to 15.
constexpr std::array<std::string_view, 16> kWebColour = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF",
};

constexpr std::string_view kFonts =
    "'DejaVu Sans Mono', 'Liberation Mono', 'Cascadia Mono', Consolas, Menlo, "
    "'Courier New', monospace";

using WallLine = std::vector<ColourRun>;

// Keeps two rules for a line: no run is empty, and no two neighbours have the same colour. The
// writers can then put out one sequence or span per run without waste.
void Append(WallLine& line, std::uint8_t colour, std::string_view text) {
    if (text.empty()) return;
    if (line.empty() || line.back().colour != colour) line.push_back({colour, {}});
    line.back().text += text;
}

bool SlotEmpty(const LinerStore& store, int k) { return EntryEmpty(store.liners[k].View(), store.authors[k].View()); }

// The plain layout's lines, each cut into runs of one colour (CP437 text). An empty slot
// has no line: outside the door nothing stands where nothing was written.
std::vector<WallLine> WallLines(const LinerStore& store) {
    std::vector<WallLine> lines;
    const SlotSources sources = SourcesOfSlots(store);
    // Declared outside the loop because colour carries over: the colour an author ends in is the
    // one the next entry's indent and liner start with. An empty slot is passed over before its
    // texts are looked at, so it changes nothing.
    std::uint8_t colour = kStartColour;
    for (int k = 0; k < kWallSlots; ++k) {
        if (SlotEmpty(store, k)) continue;
        WallLine line;
        Append(line, colour, "      ");
        std::size_t visible = 0;
        for (const ColourRun& run : ColourRuns(store.liners[k].View(), colour)) {
            Append(line, run.colour, run.text);
            // In CP437 one byte is one column, so the size serves as a width. After conversion to
            // UTF-8 it would not.
            visible += run.text.size();
        }
        // A liner of 42 columns gets 8 spaces, one of 50 or more gets none. The comparison comes
        // first because the unsigned subtraction would wrap round for a longer liner.
        Append(line, colour, std::string(visible < kLinerColumns ? kLinerColumns - visible : 0, ' '));
        Append(line, colour, " - ");
        for (const ColourRun& run : ColourRuns(store.authors[k].View(), colour))
            Append(line, run.colour, run.text);
        // An entry from another board says which, in the colour its author ends in.
        if (!sources.board[k].empty()) Append(line, colour, " (" + sources.board[k] + ")");
        lines.push_back(std::move(line));
    }
    return lines;
}

// The whole attribute every time, so that what came before on the screen matters not.
std::string AnsiSequence(std::uint8_t colour) {
    // Colours from 16 up are the blinking forms of 0 to 15. Colour 28 is 12 with blink: 12 is
    // bright, which adds "1;", blink adds "5;", and 28 % 8 = 4 is the PC's red, ANSI number 1, so
    // the result is ESC[0;1;5;31m.
    if (colour == kStartColour) return "\x1b[0m";
    std::string sequence = "\x1b[0;";
    if (colour % 16 >= 8) sequence += "1;";
    if (colour >= 16) sequence += "5;";
    sequence += '3';
    // The PC and ANSI number the colours differently (blue is 1 on the PC and 4 in ANSI), hence
    // the conversion.
    sequence += static_cast<char>('0' + AnsiColourNumber(colour % 8));
    sequence += 'm';
    return sequence;
}

std::string TerminalWall(const LinerStore& store, bool utf8) {
    std::string out = AnsiSequence(kStartColour);
    // What the terminal shows now. It is kept across line ends, as a terminal keeps its colour
    // there too, and it is true from the start because the output opens with a reset.
    std::uint8_t shown = kStartColour;
    for (const WallLine& line : WallLines(store)) {
        for (const ColourRun& run : line) {
            if (run.colour != shown) out += AnsiSequence(run.colour);
            shown = run.colour;
            out += utf8 ? Cp437ToUtf8(run.text) : run.text;
        }
        out += utf8 ? "\n" : "\r\n";
    }
    // Leaves the reader's terminal in its normal colours, whatever the last author ended in.
    out += AnsiSequence(kStartColour);
    return out;
}

std::string HtmlEscaped(std::string_view cp437) {
    std::string out;
    // Converting first is sound: the bytes of a multi-byte UTF-8 character are all 0x80 or more,
    // so none can be mistaken for one of the characters escaped here.
    for (char c : Cp437ToUtf8(cp437)) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// The remainder drops the blink and keeps the index inside the sixteen colours.
std::string_view WebColour(std::uint8_t colour) { return kWebColour[colour % 16]; }

// The <pre> of the wall: with classes for the page's style sheet, or with inline styles.
std::string HtmlPre(const LinerStore& store, bool inlineStyles) {
    std::string out = "<pre";
    if (inlineStyles) {
        out += " style=\"margin:0;padding:1em;background:#000000;color:#AAAAAA;font-family:";
        out += kFonts;
        out += ";font-size:16px;line-height:1.25\"";
    } else {
        out += " class=\"wall\"";
    }
    out += ">";
    bool first = true;
    for (const WallLine& line : WallLines(store)) {
        // Line ends go between lines only, since a pre element shows each one. A wall with no
        // entries gives an empty element.
        if (!first) out += "\n";
        first = false;
        for (const ColourRun& run : line) {
            // A blinking colour is shown steady here, because an inline style cannot hold the
            // keyframes that blinking needs.
            if (inlineStyles) {
                out += "<span style=\"color:";
                out += WebColour(run.colour);
                out += "\">";
            } else {
                // Colour 28 becomes "c12 blink". These names and "wall" must match the style sheet
                // in HtmlPage.
                out += "<span class=\"c" + std::to_string(run.colour % 16);
                if (run.colour >= 16) out += " blink";
                out += "\">";
            }
            out += HtmlEscaped(run.text);
            out += "</span>";
        }
    }
    out += "</pre>";
    return out;
}

std::string HtmlPage(const LinerStore& store) {
    // The policy in the head blocks everything but inline styles, so a script, picture or web font
    // added to this page would not load until the policy is changed as well.
    std::string out =
        "<!DOCTYPE html>\n"
        "<html lang=\"en\">\n"
        "<head>\n"
        "<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src 'unsafe-inline'\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>One-liners</title>\n"
        "<style>\n"
        "body { margin: 0; background: #000000; }\n"
        "pre.wall { margin: 0; padding: 1em; background: #000000; color: #AAAAAA;\n"
        "  font-family: ";
    out += kFonts;
    out += ";\n  font-size: 16px; line-height: 1.25; }\n";
    // One rule for each class HtmlPre can write, c0 to c15, from the same palette as the inline
    // styles.
    for (int colour = 0; colour < 16; ++colour) {
        out += ".c" + std::to_string(colour) + " { color: ";
        out += WebColour(static_cast<std::uint8_t>(colour));
        out += "; }\n";
    }
    out +=
        ".blink { animation: blink 1s step-end infinite; }\n"
        "@keyframes blink { 50% { color: transparent; } }\n"
        "@media (prefers-reduced-motion: reduce) { .blink { animation: none; } }\n"
        "</style>\n"
        "</head>\n"
        "<body>\n";
    out += HtmlPre(store, false);
    out += "\n</body>\n</html>\n";
    return out;
}

// A JSON string of the text's UTF-8. <, > and & are escaped too, so the array can stand
// inside a page's <script> as it is.
std::string JsonString(std::string_view cp437) {
    std::string out = "\"";
    for (char c : Cp437ToUtf8(cp437)) {
        // Where char is signed, a UTF-8 byte of 0x80 or more would be negative, pass the test for
        // less than 0x20 and be escaped by mistake.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || c == '<' || c == '>' || c == '&') {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::string JsonWall(const LinerStore& store) {
    const SlotSources sources = SourcesOfSlots(store);
    std::string out = "[\n";
    // Every slot gets an object, so a page can rely on element k of the array being slot k + 1.
    for (int k = 0; k < kWallSlots; ++k) {
        // An empty slot's texts are empty, so that a page shows nothing for it.
        const bool empty = SlotEmpty(store, k);
        const std::string_view liner = empty ? std::string_view() : store.liners[k].View();
        const std::string_view author = empty ? std::string_view() : store.authors[k].View();
        out += "  {\"slot\": " + std::to_string(k + 1);
        out += ", \"liner\": " + JsonString(liner);
        out += ", \"author\": " + JsonString(author);
        // The colour codes are taken out of the CP437 text before JsonString converts it.
        out += ", \"linerText\": " + JsonString(StripColourCodes(liner));
        out += ", \"authorText\": " + JsonString(StripColourCodes(author));
        // Only an entry from another board has these: the wall of a board of its own
        // prints as it always did.
        if (!sources.board[k].empty()) {
            out += ", \"source\": " + JsonString(sources.board[k]);
            out += ", \"date\": " + JsonString(sources.date[k]);
        }
        out += empty ? ", \"empty\": true" : ", \"empty\": false";
        out += k + 1 < kWallSlots ? "},\n" : "}\n";
    }
    out += "]\n";
    return out;
}

void Complain(std::string_view text) { WriteStandardError("murvane: " + std::string(text)); }

struct WallFormatRow {
    std::string_view name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    std::string (*write)(const LinerStore& store);
    std::string_view help;  // for --help; more lines after a line end
};

// The formats in their order in --help; the first is the one --print-wall alone prints.
constexpr WallFormatRow kWallFormats[] = {
    {.name = "ansi",
     .write = [](const LinerStore& store) { return TerminalWall(store, false); },
     .help = "(the default) the plain layout with ANSI colours, CP437, CR LF:\n"
             "for a login screen or an .ans file"},
    {.name = "utf8",
     .write = [](const LinerStore& store) { return TerminalWall(store, true); },
     .help = "the same in UTF-8 with LF line ends: for a terminal"},
    {.name = "json",
     .write = JsonWall,
     .help = "fifteen {slot, liner, author, linerText, authorText, empty}: the\n"
             "texts as stored, colour codes included, and as plain text, in\n"
             "UTF-8; an empty slot's texts are \"\""},
    {.name = "html",
     .write = HtmlPage,
     .help = "a whole web page (no script, no outside file) in the PC's colours"},
    {.name = "html-fragment",
     .write = [](const LinerStore& store) { return HtmlPre(store, true) + "\n"; },
     .help = "the same wall as one <pre> element with inline styles"},
};

// The names, between each two the separator and before the last one lastSeparator.
std::string JoinedFormatNames(std::string_view separator, std::string_view lastSeparator) {
    std::string out;
    for (std::size_t i = 0; i < std::size(kWallFormats); ++i) {
        // The last name is the one for which i + 1 reaches the size. With ", " and " or " the
        // result reads "ansi, utf8, json, html or html-fragment".
        if (i > 0) out += i + 1 < std::size(kWallFormats) ? separator : lastSeparator;
        out += kWallFormats[i].name;
    }
    return out;
}

}  // namespace

bool TakeWallOption(std::string_view option, std::string& error) {
    if (!option.starts_with(kOption)) return false;
    const std::string_view rest = option.substr(kOption.size());
    // Something like --print-walls only shares the beginning, so it is left to the next taker.
    if (!rest.empty() && rest.front() != '=') return false;
    wallPrintState.requested = true;
    if (rest.empty()) {
        wallPrintState.format = kWallFormats[0].name;
        return true;
    }
    // "--print-wall=" with nothing after the sign is not the default: the empty name matches no
    // row and is reported as unknown.
    for (const WallFormatRow& row : kWallFormats) {
        if (rest.substr(1) == row.name) {
            // The table's name is a literal that lasts as long as the program, whatever the
            // option's text does.
            wallPrintState.format = row.name;
            return true;
        }
    }
    error = "unknown wall format \"" + std::string(rest.substr(1)) + "\" (" + JoinedFormatNames(", ", " or ") + ")";
    return true;
}

std::string FormatWall(const LinerStore& store, std::string_view format) {
    for (const WallFormatRow& row : kWallFormats)
        if (row.name == format) return row.write(store);
    // A name outside the table gives an empty string, not an error.
    return {};
}

std::string WallOptionForm() { return std::string(kOption) + "[=" + JoinedFormatNames("|", "|") + "]"; }

// The name at column 2, its help at 17, as are the help's further lines.
std::string WallFormatsHelp() {
    std::string out;
    for (const WallFormatRow& row : kWallFormats) {
        std::string name = "  " + std::string(row.name);
        // "  ansi" is filled up from 6 to 17 characters; "  html-fragment" has 15 and just fits. A
        // longer name would still get two spaces, but its first help line would begin further
        // right than the others.
        name.resize(std::max<std::size_t>(name.size() + 2, 17), ' ');
        out += name;
        // Takes one line of the help per round; from is above 0 only after the first, which stands
        // beside the name and needs no indent.
        for (std::size_t from = 0; from != std::string_view::npos;) {
            const std::size_t end = row.help.find('\n', from);
            if (from > 0) out += std::string(17, ' ');
            out += row.help.substr(from, end == std::string_view::npos ? end : end - from);
            out += '\n';
            from = end == std::string_view::npos ? end : end + 1;
        }
    }
    return out;
}


int PrintWall() {
    // Asked before the load, so that a missing or damaged store ends with a reason and exit code
    // 1.
    if (const std::string problem = LinerStoreProblem(false); !problem.empty()) {
        Complain(problem);
        return 1;
    }
    // A run-time error here (the store locked past the lock patience, a read that fails)
    // goes to standard error once, as the program ends; there is no screen to show it.
    SetRunErrorWriter([](const char* text) { NoteOnStderr(text); });
    LinerStore store;
    LoadLinerStore(store);
    // The wall is complete in memory before the first byte goes out, so a store that cannot be
    // read leaves no half-written output behind.
    if (!WriteStandardOutput(FormatWall(store, wallPrintState.format))) {
        Complain("the wall could not be written to standard output");
        return 1;
    }
    return 0;
}
