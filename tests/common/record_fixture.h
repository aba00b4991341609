#pragma once
// A fresh, empty working directory for each record-file test (the programs address
// LINERS.DAT and MURVANE.CFG in the current directory), with the run-time error report
// captured instead of written.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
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

// Programs on several nodes at the same moment: one process each, held at a gate (a pipe)
// until all have started, then released together by closing it. Each runs work(i) and
// must end with exit code 0 (a run-time error ends it with its number).
inline void RunTogether(int processes, const std::function<void(int)>& work) {
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < processes; ++i) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(gate[1]);
            char byte;
            while (read(gate[0], &byte, 1) < 0 && errno == EINTR) {
            }
            const auto code = CatchHalt([&work, i] { work(i); });
            _exit(code.value_or(0));
        }
        children.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
}
