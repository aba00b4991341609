#pragma once
// A fresh, empty working directory for each record-file test (the programs address
// LINERS.DAT and MURVANE.CFG in the current directory), with the run-time error report
// captured instead of written.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/files.h"
#include "platform/runtime/halt.h"
#include "support/program_state.h"
#include "support/temp_dir.h"

using Bytes = std::vector<std::uint8_t>;

class RecordDirectoryTest : public ProgramTest {
protected:
    void SetUp() override {
        runErrorText.clear();
        SetRunErrorWriter([this](const char* text) { runErrorText = text; });
    }
    void TearDown() override {
        SetRunErrorWriter(nullptr);
        ExitChainReset();
        RecordFilesReset();
    }

    static Bytes ReadBytes(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void WriteBytes(const std::string& name, const Bytes& bytes) {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    TempDir temp{"murvane-records"};
    const std::filesystem::path& directory = temp.path;
    std::string runErrorText;
};
