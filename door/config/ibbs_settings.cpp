/*
 * Turns control-file lines into interBBS settings. ApplyIbbsLine takes one line at a time, so a
 * later line with the same key replaces an earlier value, and a value it cannot use is noted in
 * problem. FinishIbbsSettings has to come after the last line, because only then is a missing key
 * known to be missing. LoadIbbsSettings runs that whole sequence on a freshly cleared record.
 */
#include "door/config/ibbs_settings.h"

#include "door/config/config_text.h"
#include "platform/dos/files.h"

namespace {

constexpr std::size_t kPasswordLimit = 8;

// The first word of a text and what stands after it, case kept.
std::pair<std::string, std::string> SplitWord(std::string_view text) {
    const std::size_t end = text.find(' ');
    if (end == std::string_view::npos) return {std::string(text), ""};
    std::string_view rest = text.substr(end);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    return {std::string(text.substr(0, end)), std::string(rest)};
}

// A non-empty problem is also what makes FinishIbbsSettings turn the mode off, so one refused line
// disables sharing even when everything else is complete.
void Refuse(IbbsSettings& s, std::string_view line, std::string_view why) {
    if (s.problem.empty()) s.problem = std::string(why) + " in the line \"" + std::string(line) + "\"";
}

}  // namespace

std::string_view IbbsModeText(IbbsMode mode) {
    switch (mode) {
        case IbbsMode::Send: return "SEND";
        case IbbsMode::Both: return "BOTH";
        case IbbsMode::Off: break;
    }
    return "OFF";
}

void ApplyIbbsLine(std::string_view line, IbbsSettings& s) {
    if (CountWords(line) == 0) return;
    // NthWord gives upper case, which lets keys and modes match in any case; LineRest keeps the
    // case and inner blanks that names, paths and the password need.
    const std::string key = NthWord(line, 1);
    const std::string value = NthWord(line, 2);
    const std::string rest = LineRest(line);
    if (key == "BBSNAME") {
        s.bbsName = rest;
    } else if (key == "IBBS") {
        if (value == "OFF") s.mode = IbbsMode::Off;
        else if (value == "SEND") s.mode = IbbsMode::Send;
        else if (value == "BOTH") s.mode = IbbsMode::Both;
        else Refuse(s, line, "IBBS takes OFF, SEND or BOTH");
    } else if (key == "IBBSADDR") {
        if (ParseFtnAddress(rest, s.address)) s.addressGiven = true;
        else Refuse(s, line, "IBBSADDR takes an address such as 21:1/101.1");
    } else if (key == "IBBSAREA") {
        if (value.empty() || CountWords(rest) > 1) Refuse(s, line, "IBBSAREA takes one echo tag");
        else s.area = value;  // echo tags are upper case
    } else if (key == "IBBSPOST") {
        s.postDir = rest;
    } else if (key == "IBBSPASSWORD") {
        if (rest.size() > kPasswordLimit) Refuse(s, line, "IBBSPASSWORD takes at most 8 characters");
        else s.password = rest;
    } else if (key == "IBBSREAD") {
        // The path may hold blanks, so only the first word is split off: "jam /Echo/My Base" gives
        // "jam" and "/Echo/My Base".
        auto [kind, path] = SplitWord(rest);
        const std::string upperKind = NthWord(kind, 1);
        if (upperKind == "JAM" && !path.empty()) {
            s.readKind = IbbsReadKind::Jam;
            s.readPath = path;
        } else if (upperKind == "PKT" && !path.empty()) {
            s.readKind = IbbsReadKind::Pkt;
            s.readPath = path;
        } else {
            Refuse(s, line, "IBBSREAD takes JAM <base> or PKT <directory>");
        }
    }
}

IbbsSettings ibbsSettings;

void IbbsSettingsReset() { ibbsSettings = IbbsSettings{}; }

bool LoadIbbsSettings(std::string_view controlFileName, IbbsSettings& settings) {
    settings = IbbsSettings{};
    TextFile file;
    if (!TextOpen(file, controlFileName)) return false;
    std::string line;
    while (TextReadLine(file, line)) ApplyIbbsLine(line, settings);
    TextClose(file);
    FinishIbbsSettings(settings);
    return true;
}

void FinishIbbsSettings(IbbsSettings& settings) {
    if (settings.mode == IbbsMode::Off) return;
    // After a malformed IBBSADDR line addressGiven is still false, but Refuse keeps the earlier
    // text, so the message names the bad line and not a missing key.
    if (!settings.addressGiven) Refuse(settings, "IBBS " + std::string(IbbsModeText(settings.mode)), "IBBS needs IBBSADDR");
    else if (settings.postDir.empty()) Refuse(settings, "IBBS " + std::string(IbbsModeText(settings.mode)), "IBBS needs IBBSPOST");
    else if (settings.mode == IbbsMode::Both && settings.readKind == IbbsReadKind::None)
        Refuse(settings, "IBBS BOTH", "IBBS BOTH needs IBBSREAD");
    if (!settings.problem.empty()) settings.mode = IbbsMode::Off;
}
