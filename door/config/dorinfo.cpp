// DORINFOn.DEF, the RBBS-PC layout that QuickBBS and many others write:
//   4 COMn (COM0 local)   5 "<rate> BAUD,N,8,1"   7 first name   8 last name
//   10 graphics (0 ASCII, 1 colour or ANSI, 2 ANSI for RBBS)   12 minutes left
// Other BBSes name the file of nodes 10 and up their own way (DorinfoNames).
#include <cstdio>

#include "door/config/config_text.h"
#include "door/config/drop_file.h"
#include "door/config/drop_text.h"
#include "door/config/control_file.h"
#include "platform/dos/files.h"
#include "platform/runtime/letter_case.h"

namespace {

constexpr int kDorinfoLines = 12;

// One leading blank and every trailing blank go.
std::string_view TrimNumberLine(std::string_view line) {
    if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    const std::size_t last = line.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view{} : line.substr(0, last + 1);
}

// The rate before " BAUD". A line without BAUD is the rate alone, as ENiGMA writes it.
std::string SpeedText(std::string_view line) {
    std::string upper = UpperText(line);
    const std::size_t baud = upper.find("BAUD");
    if (baud != std::string::npos) upper.resize(baud >= 2 ? baud - 1 : 0);
    if (!upper.empty() && upper.front() == ' ') upper.erase(0, 1);
    return upper;
}

}  // namespace

std::vector<std::string> DorinfoNames(int node) {
    std::vector<std::string> names{"DORINFO" + NodeSuffix(node) + ".DEF"};
    const auto add = [&names, node](const std::string& suffix) {
        const std::string name = "DORINFO" + suffix + ".DEF";
        for (const std::string& known : names)
            if (UpperText(known) == UpperText(name)) return;
        // Synchronet's hexadecimal for node 54 is "36", the door's own name for node 36:
        // a file under another node's own name is that node's caller, never this one's.
        for (int other = 1; other <= 255; ++other)
            if (other != node && suffix == NodeSuffix(other)) return;
        names.push_back(name);
    };
    if (node == 10) add("0");
    if (node >= 11 && node <= 36) add(std::string(1, static_cast<char>('a' + node - 11)));
    if (node >= 10) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(node));
        add(hex);
    }
    return names;
}

void ReadDorinfo(DoorSession& s) {
    if (s.dropFileKind == kQuick || s.dropFileKind == kDorinfo1) s.color1 = true;
    const int n = s.dropFileKind == kDorinfo1 ? 1 : s.node;
    // The first name that is there; when none is, the door's own, whose message is shown.
    // The door's own name is found whatever its case, as every DOS name is; the other
    // BBSes' names only as they write them, since their letters tell nodes apart by case
    // alone (ENiGMA's DORINFOa.DEF is node 11, the door's DORINFOA.DEF node 10).
    const std::vector<std::string> names = DorinfoNames(n);
    const std::string dir(s.dropFileDir.View());
    std::string name = names.front();
    std::string lookedFor;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string path = dir + names[i];
        if (i == 0 ? FileFound(path) : FileFoundAsSpelled(path)) {
            name = names[i];
            lookedFor.clear();
            break;
        }
        lookedFor += (lookedFor.empty() ? "looked for " : ", ") + FullDosPath(path);
    }
    const std::string failure = "Can't open DORINFO" + NodeSuffix(n) + ".DEF";
    if (!lookedFor.empty()) FatalError(failure, lookedFor);
    const std::vector<std::string> lines = ReadDropLines(s, "", failure, kDorinfoLines, name);
    s.localMode = false;

    const std::string& port = lines[3];
    s.comPort = LowByte(port.size() >= 4 ? std::string_view(port).substr(3, 1) : std::string_view{});
    if (s.comPort == 0) s.localMode = true;

    const std::string speed = SpeedText(lines[4]);
    s.callerBaud = NumberValue(speed);
    if (speed == "LOCA" || speed == "LOCAL" || s.callerBaud == 0) s.localMode = true;

    s.userFirstName = lines[6];
    s.userLastName = lines[7];
    // ENiGMA writes the alias on both lines.
    if (s.useAlias && !lines[6].empty() && UpperText(lines[6]) == UpperText(lines[7])) s.userLastName = "";

    const std::uint8_t graphics = LowByte(TrimNumberLine(lines[9]));
    s.graphicsMode = static_cast<std::uint8_t>(graphics + 1 + (s.color1 ? 1 : 0));

    s.minutesAllowed = LowWord(TrimNumberLine(lines[11]));
}
