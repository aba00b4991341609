#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "platform/lines/line_fd.h"
#include "platform/lines/line_kinds.h"
#include "platform/lines/line_terminal.h"

namespace {

// The BBS's own descriptors, shared with it: their flags and terminal mode are put back
// as they were when the line closes, and the line never closes them.
struct SavedFlags {
    int fd = -1;
    int flags = -1;
};

SavedFlags SetNonBlocking(int fd) {
    SavedFlags saved{fd, fcntl(fd, F_GETFL)};
    if (saved.flags >= 0) fcntl(fd, F_SETFL, saved.flags | O_NONBLOCK);
    return saved;
}

void RestoreFlags(const SavedFlags& saved) {
    if (saved.flags >= 0) fcntl(saved.fd, F_SETFL, saved.flags);
}

// What the line changed on the BBS's descriptors, put back once when the line closes.
// The program's exit chain closes every line (CloseAllLines) after the session's own
// end has drained them, so the caller's last bytes still leave in raw mode.
struct StdioRestore {
    std::shared_ptr<SavedTerminal> terminal;
    SavedFlags inFlags;
    SavedFlags outFlags;
    bool done = false;

    void Restore() {
        if (done) return;
        done = true;
        RestoreTerminal(*terminal);
        // Both may be one open file: the first one saved is put back last.
        RestoreFlags(outFlags);
        RestoreFlags(inFlags);
    }
};

// Carrier holds until the end of input or a hang-up (both show as the end of reads),
// or until a write finds the reader gone.
class StdioLine : public DescriptorLine {
public:
    StdioLine(int inFd, int outFd)
        : DescriptorLine({inFd, outFd, false, false}), restore(std::make_unique<StdioRestore>()) {
        restore->terminal = MakeTerminalRaw(inFd, TerminalUse::Stdio);
        restore->inFlags = SetNonBlocking(inFd);
        restore->outFlags = SetNonBlocking(outFd);
    }
    ~StdioLine() override {
        Flush();
        restore->Restore();
    }

private:
    std::unique_ptr<StdioRestore> restore;
};

}  // namespace

std::unique_ptr<Line> MakeStdioLine(int inFd, int outFd) {
    return std::make_unique<StdioLine>(inFd, outFd);
}
