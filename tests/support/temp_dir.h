#pragma once
// Fresh directories for tests. `TempDir` is one test's directory below /tmp, made the
// current directory while the test runs; the former current directory comes back and the
// tree is removed afterwards. `MakeTempDirectory` only makes one.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// A new directory named prefix-XXXXXX, below /dev/shm when inMemory and there is a memory
// file system there, else below /tmp. A test cannot go on without it: the program aborts.
inline std::filesystem::path MakeTempDirectory(const std::string& prefix, bool inMemory = false) {
    std::error_code ignored;
    const char* base = inMemory && std::filesystem::is_directory("/dev/shm", ignored) ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/" + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "murvane-test") : path(MakeTempDirectory(prefix)) {
        previous = std::filesystem::current_path();
        std::filesystem::current_path(path);
    }
    ~TempDir() {
        std::filesystem::current_path(previous);
        std::error_code ignored;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Writes a file (relative to the directory), making its directories.
    void Write(const std::string& relative, const std::string& bytes) const {
        const std::filesystem::path file = path / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }
    std::string Read(const std::string& relative) const {
        std::ifstream in(path / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    const std::filesystem::path path;

private:
    std::filesystem::path previous;
};
