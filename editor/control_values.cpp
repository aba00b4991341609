#include "editor/control_values.h"

#include <array>
#include <cstdint>
#include <vector>

#include "platform/dos/files.h"
#include "platform/dos/text_write.h"
#include "platform/runtime/halt.h"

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
    std::string word(line.substr(start, end == std::string_view::npos ? end : end - start));
    for (char& c : word)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return word;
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

void TakeValue(EditorControlValues& values, const std::string& wholeLine) {
    const std::string line = wholeLine.substr(0, kValueKept);
    if (line.size() < 4) return;
    const std::string_view key = std::string_view(line).substr(0, 4);
    if (key == "BBST") values.bbsTypeText = From(line, 9);
    else if (key == "BBSN") values.bbsNameText = From(line, 9);
    else if (key == "MONO") values.monoLine = true;
    else if (key == "LOCK") values.lockBaudText = From(line, 10);
    else if (key == "COMP") values.comPortText = From(line, 9);
    else if (key == "PORT") values.comPortText = line;
}

}  // namespace

bool EditorOwnsLine(std::string_view line) {
    static constexpr std::array<std::string_view, 12> kOwnedKeys = {
        "BBSTYPE", "BBSNAME", "LOCKBAUD", "COMPORT", "PORT1",    "PORT2",
        "PORT3",   "PORT4",   "MONO",     "COLOR",   ";BBSTYPE", ";COMPORT",
    };
    if (StartsWith(line, "PORT")) return true;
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
    for (const std::string& other : values.otherLines) line(other);
    return text;
}

void WriteControlFile(EditorControlValues& values) {
    values.bbsNameText = kBoardName;
    TextWriteWhole(kControlFileName, ControlFileText(values));
}

void CreateDefaultControlFile(EditorControlValues& values) {
    values.bbsTypeText = "DORINFO1";
    WriteControlFile(values);
}
