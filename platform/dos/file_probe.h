#pragma once
// What a program may do with a file, asked before it opens it, so that a command the
// sysop typed can say plainly why it will not go on instead of stopping with a run-time
// error. Names resolve as every DOS name does (platform/dos/files.h).
#include <cstddef>
#include <string>
#include <string_view>

struct FileProbe {
    bool found = false;     // a regular file of that name is there
    std::size_t size = 0;
    bool readable = false;  // it opens for reading
    bool writable = false;  // it opens for reading and writing, as a record file is
    unsigned mode = 0;      // its permission bits
    bool ours = false;      // it belongs to the user this program runs as
    std::string owner;      // the names of its owner and its group (their numbers where
    std::string group;      // the system knows no name)
};

FileProbe ProbeFile(std::string_view dosName);

// The name of the user this program runs as (the number where the system knows no name).
std::string RunningUserName();
