#include "editor/control_values.h"

#include <array>
#include <utility>
#include <cstdint>
#include <vector>

#include "platform/dos/files.h"
#include "platform/dos/text_write.h"
#include "platform/runtime/halt.h"
#include "platform/runtime/letter_case.h"

namespace {

constexpr std::size_t kValueKept = 255;
constexpr char kLineEnd[] = "\r\n";
constexpr char kBoardName[] = "Tobrell Board";

// The line from its nth character (1-based) to its end; empty when it is shorter.
std::string From(const std::string& line, std::size_t n) {
    return line.size() >= n ? line.substr(n - 1) : std::string();
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The first word of a line in capitals, as the door finds its key.
std::string FirstWord(std::string_view line) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) return {};
    const std::size_t end = line.find(' ', start);
    return UpperText(line.substr(start, end == std::string_view::npos ? end : end - start));
}

// The lines of the file as the door's text files end them (CR, CR LF or a lone LF; a
// Ctrl-Z ends the file), each whole: a line the editor keeps goes back as long as it was.
std::vector<std::string> ReadLines(TextFile& file) {
    std::string contents;
    std::uint8_t byte = 0;
    while (TextReadByte(file, byte)) contents += static_cast<char>(byte);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < contents.size()) {
        const std::size_t end = contents.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(contents.substr(start));
            break;
        }
        lines.push_back(contents.substr(start, end - start));
        start = end + 1;
        if (contents[end] == '\r' && start < contents.size() && contents[start] == '\n') ++start;
    }
    return lines;
}

// A comment line for the door: it takes no key from it.
bool DoorComment(std::string_view line) {
    return line.empty() || line[0] == ';' || (line.size() >= 2 && line[1] == ';');
}

// The values are read where the door reads them: the key is the line's first word in any
// case, as the door takes it, and the value stands from the second character behind the
// key on (for a key at the start of the line, the fixed column of its kind).
void TakeValue(EditorControlValues& values, const std::string& wholeLine) {
    const std::string line = wholeLine.substr(0, kValueKept);
    if (DoorComment(line)) return;
    const std::string key = FirstWord(line);
    if (key.empty()) return;
    const std::size_t keyEnd = line.find_first_not_of(' ') + key.size();
    const std::string value = From(line, keyEnd + 2);
    if (key == "BBSTYPE") values.bbsTypeText = UpperText(value);
    else if (key == "BBSNAME") values.bbsNameText = value;
    else if (key == "MONO") values.monoLine = true;
    else if (key == "COLOR") values.monoLine = false;
    else if (key == "LOCKBAUD") values.lockBaudText = value;
    else if (key == "CHARSET") values.charsetText = UpperText(value);
    else if (key == "LOG") values.logText = value;
    else if (key == "INACTIVITY") values.inactivityText = value;
    else if (key == "FILTER") values.filterText = value;
    else if (key == "LIMIT") values.limitText = value;
    else if (key == "IBBS") values.ibbsText = UpperText(value);
    else if (key == "IBBSADDR") values.ibbsAddrText = value;
    else if (key == "IBBSAREA") values.ibbsAreaText = UpperText(value);
    else if (key == "IBBSPOST") values.ibbsPostText = value;
    else if (key == "IBBSPASSWORD") values.ibbsPasswordText = value;
    else if (key == "IBBSREAD") values.ibbsReadText = value;
    else if (key == "COMPORT") values.comPortText = value;
    else if (key.size() == 5 && key.starts_with("PORT") && key[4] >= '1' && key[4] <= '4')
        values.comPortText = key + line.substr(keyEnd);
}

}  // namespace

bool EditorOwnsLine(std::string_view line) {
    static constexpr std::array<std::string_view, 23> kOwnedKeys = {
        "BBSTYPE", "BBSNAME", "LOCKBAUD", "COMPORT", "PORT1",    "PORT2",      "PORT3",  "PORT4", "MONO",
        "COLOR",   ";BBSTYPE", ";COMPORT", "CHARSET", "LOG",     "INACTIVITY", "FILTER", "LIMIT",
        "IBBS",    "IBBSADDR", "IBBSAREA", "IBBSPOST", "IBBSPASSWORD", "IBBSREAD",
    };
    const std::string key = FirstWord(line);
    if (key.empty()) return false;
    for (std::string_view owned : kOwnedKeys)
        if (key == owned) return true;
    return false;
}

void ReadControlValues(EditorControlValues& values) {
    TextFile file;
    if (!TextOpen(file, kControlFileName))
        RunError(FileFound(kControlFileName) ? kAccessDenied : kFileNotFound);
    for (const std::string& line : ReadLines(file)) {
        TakeValue(values, line);
        if (!EditorOwnsLine(line)) values.otherLines.push_back(line);
    }
    TextClose(file);
    if (values.bbsTypeText.empty()) values.bbsTypeText = "LOCAL";
}

std::string ControlFileText(const EditorControlValues& values) {
    std::string text;
    auto line = [&text](std::string_view a, std::string_view b = {}) {
        text.append(a).append(b).append(kLineEnd);
    };
    if (values.bbsTypeText == "LOCAL") line(";BBSTYPE ", values.bbsTypeText);
    else line("BBSTYPE ", values.bbsTypeText);
    line("BBSNAME ", values.bbsNameText);
    if (!values.lockBaudText.empty()) line("LOCKBAUD ", values.lockBaudText);
    if (StartsWith(values.comPortText, "PORT")) line(values.comPortText);
    else if (!values.comPortText.empty()) line("COMPORT ", values.comPortText);
    else line(";COMPORT 0");
    if (values.monoLine) line("MONO");
    const std::pair<std::string_view, const std::string*> pageLines[] = {
        {"CHARSET ", &values.charsetText}, {"LOG ", &values.logText},       {"INACTIVITY ", &values.inactivityText},
        {"FILTER ", &values.filterText},   {"LIMIT ", &values.limitText},
        {"IBBS ", &values.ibbsText},       {"IBBSADDR ", &values.ibbsAddrText},
        {"IBBSAREA ", &values.ibbsAreaText}, {"IBBSPOST ", &values.ibbsPostText},
        {"IBBSPASSWORD ", &values.ibbsPasswordText}, {"IBBSREAD ", &values.ibbsReadText},
    };
    for (const auto& [key, value] : pageLines)
        if (!value->empty()) line(key, *value);
    for (const std::string& other : values.otherLines) line(other);
    return text;
}

void WriteControlFile(EditorControlValues& values) {
    TextDraft draft;
    DraftControlFile(values, draft);
    TextDraftCommit(draft);
}

void DraftControlFile(EditorControlValues& values, TextDraft& draft) {
    if (values.bbsNameText.empty()) values.bbsNameText = kBoardName;
    TextDraftWrite(draft, kControlFileName, ControlFileText(values));
}

void CreateDefaultControlFile(EditorControlValues& values) {
    values.bbsTypeText = "DORINFO1";
    WriteControlFile(values);
}
