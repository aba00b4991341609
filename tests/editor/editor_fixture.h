#pragma once
// The editor's tests run in a fresh directory of their own (the editor reads and writes
// its files in the current directory), with the headless console and a reset kit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "editor/kit.h"
#include "platform/runtime/halt.h"
#include "support/program_state.h"
#include "support/temp_dir.h"

class EditorDirTest : public ProgramTest {
protected:
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The names in the directory, for tests that nothing but the file itself is left.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir temp{"kestrim-test"};
    const std::filesystem::path& dir = temp.path;
};
