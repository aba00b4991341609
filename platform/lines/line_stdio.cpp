#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "platform/lines/line_fd.h"
#include "platform/lines/line_kinds.h"
#include "platform/lines/line_terminal.h"

namespace {

// The BBS's own descriptors, shared with it: the terminal mode is put back as it was
// when the line closes (the descriptor line puts back their flags after it), and the line
// never closes them. The program's exit chain closes every line (CloseAllLines) after
// the session's own end has drained them, so the caller's last bytes still leave in raw
// mode.
struct StdioRestore {
    std::shared_ptr<SavedTerminal> terminal;
    bool done = false;

    void Restore() {
        if (done) return;
        done = true;
        RestoreTerminal(*terminal);
    }
};

// Carrier holds until the end of input or a hang-up (both show as the end of reads),
// or until a write finds the reader gone.
class StdioLine : public DescriptorLine {
public:
    StdioLine(int inFd, int outFd)
        : DescriptorLine({inFd, outFd, false, false}), restore(std::make_unique<StdioRestore>()) {
        restore->terminal = MakeTerminalRaw(inFd, TerminalUse::Stdio);
    }
    ~StdioLine() override {
        FlushAtClose();
        restore->Restore();
    }

private:
    std::unique_ptr<StdioRestore> restore;
};

}  // namespace

std::unique_ptr<Line> MakeStdioLine(int inFd, int outFd) {
    return std::make_unique<StdioLine>(inFd, outFd);
}
