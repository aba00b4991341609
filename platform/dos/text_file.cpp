#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos/files.h"
#include "platform/dos/open_file.h"
#include "platform/runtime/halt.h"

namespace {

constexpr std::uint8_t kCtrlZ = 26;
constexpr std::size_t kMaxLine = 255;

void RequireOpen(const TextFile& file) {
    if (file.fd < 0) RunError(kFileNotOpen);
}

// Refills the buffer when it is used up; false at the end of the file.
bool Fill(TextFile& file) {
    if (file.bufferPos < file.bufferFill) return true;
    if (file.atEnd) return false;
    ssize_t got;
    do {
        got = read(file.fd, file.buffer, sizeof file.buffer);
    } while (got < 0 && errno == EINTR);
    if (got < 0) RunError(kDiskReadError);
    file.bufferPos = 0;
    file.bufferFill = static_cast<std::size_t>(got);
    if (got == 0) file.atEnd = true;
    return got > 0;
}

// The next byte without taking it; false at the end of the file or at a Ctrl-Z, which
// stays unread so that every later look stops there too.
bool Peek(TextFile& file, std::uint8_t& byte) {
    if (!Fill(file)) return false;
    byte = file.buffer[file.bufferPos];
    if (byte == kCtrlZ) {
        file.atEnd = true;
        return false;
    }
    return true;
}

}  // namespace

bool TextOpen(TextFile& file, std::string_view dosName) {
    TextClose(file);
    const std::string path = ResolveDosPath(dosName);
    if (path.empty()) return false;
    const int fd = OpenForReading(path);
    if (fd < 0) return false;
    file.fd = fd;
    file.atEnd = false;
    file.bufferFill = 0;
    file.bufferPos = 0;
    return true;
}

bool TextReadLine(TextFile& file, std::string& line) {
    RequireOpen(file);
    line.clear();
    std::uint8_t byte = 0;
    if (!Peek(file, byte)) return false;
    while (Peek(file, byte)) {
        ++file.bufferPos;
        if (byte == '\n') break;
        if (byte == '\r') {
            if (Peek(file, byte) && byte == '\n') ++file.bufferPos;
            break;
        }
        if (line.size() < kMaxLine) line.push_back(static_cast<char>(byte));
    }
    return true;
}

bool TextReadByte(TextFile& file, std::uint8_t& byte) {
    // Display files are read a byte at a time: a byte already buffered is taken at once.
    if (file.fd >= 0 && file.bufferPos < file.bufferFill && file.buffer[file.bufferPos] != kCtrlZ) {
        byte = file.buffer[file.bufferPos++];
        return true;
    }
    RequireOpen(file);
    if (!Peek(file, byte)) return false;
    ++file.bufferPos;
    return true;
}

bool TextReadBlock(TextFile& file, std::string_view& block) {
    RequireOpen(file);
    block = {};
    if (!Fill(file)) return false;
    const unsigned char* from = file.buffer + file.bufferPos;
    const std::size_t held = file.bufferFill - file.bufferPos;
    const void* stop = std::memchr(from, kCtrlZ, held);
    const std::size_t length = stop ? static_cast<std::size_t>(static_cast<const unsigned char*>(stop) - from) : held;
    if (length == 0) {
        file.atEnd = true;
        return false;
    }
    block = std::string_view(reinterpret_cast<const char*>(from), length);
    file.bufferPos += length;
    return true;
}

bool TextAtEnd(TextFile& file) {
    RequireOpen(file);
    std::uint8_t byte = 0;
    return !Peek(file, byte);
}

// Closing a file that is not open does nothing, so exit paths may close unconditionally.
void TextClose(TextFile& file) {
    if (file.fd >= 0) close(file.fd);
    file.fd = -1;
    file.atEnd = true;
    file.bufferFill = 0;
    file.bufferPos = 0;
}
