#pragma once
// A fresh current directory with a MURVANE.CFG, the headless console, the fake clock and
// a session record at its program-start values, for every configuration test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/records.h"
#include "console/console.h"
#include "door/comm/port.h"
#include "door/session/session_record.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/command_line.h"
#include "platform/runtime/halt.h"
#include "support/program_state.h"
#include "support/temp_dir.h"

// A text file of count lines, empty but for the given ones (numbered from 1).
inline std::string Lines(int count, const std::map<int, std::string>& values, const char* end = "\r\n") {
    std::string text;
    for (int n = 1; n <= count; ++n) {
        const auto found = values.find(n);
        if (found != values.end()) text += found->second;
        text += end;
    }
    return text;
}

class ConfigTest : public ProgramTest {
protected:
    void SetUp() override {
        UseFakeClock(TimeOfDay{10, 0, 0, 0});
        WriteSettings("");
    }

    // MURVANE.CFG with the given drop-file directory and nothing else set.
    void WriteSettings(const std::string& dropFilePath) {
        WallSettings settings{};
        settings.dropFilePath = dropFilePath;
        Write("MURVANE.CFG", std::string(reinterpret_cast<const char*>(&settings), sizeof settings));
    }

    // Writes a file below the test directory, making its directories.
    void Write(const std::string& relative, const std::string& bytes) const {
        const std::filesystem::path file = dir / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }

    // The whole screen as text, each row without its trailing blanks and ended by "\n".
    static std::string Screen() {
        std::string text;
        for (int row = 1; row <= kScreenRows; ++row) {
            std::string line = ConsoleRowText(row);
            line.erase(line.find_last_not_of(' ') + 1);
            text += line + "\n";
        }
        return text;
    }


    DoorSession& session = doorSession;
    TempDir temp{"murvane-config"};
    const std::filesystem::path& dir = temp.path;
};
